// Host device services: thin wrappers of the host application's static
// methods (address book, SMS, access point, time zone, package files,
// folder cleaning, external browser, exit) and readers of the device
// strings kept at initialisation. Every string result is a new reference.
#pragma once

struct _wstring;
struct _hashtable;
struct _vector;
struct _bytearr;

constexpr const char* kHostApplicationClass = "com/ruk/kavro/ndk/NDKApplication";
constexpr const char* kHostPlatformClass = "com/ruk/android/Platform";

// Host method wrappers; a missing host class or method, or one that throws,
// gives 0, null or nothing.
int AddressBook_init();
void AddressBook_uninit();
// The host's contacts: key to a _vector {first string, flags text, first
// list, second list (each list only when its flag is set)}; null when the
// host gives no usable answer.
_hashtable* AddressBook_create();
_hashtable* AddressBook_parse(_wstring** elements, int count);
_vector* AddressBook_getContactInfo();
int getSystemTimeZoneSecondsFromGMT();
void forceExitGame();
int existInPackage(_wstring* name);
// The bytes of a package entry read by the host ("getPackageFileData" on the
// host application class kept at load), or null.
_bytearr* getPackageFileData(_wstring* name);
void openUrl(_wstring* url);
void cleanFolder(_wstring* path);
void SendSMSMessage(_wstring* number, _wstring* text);
_wstring* getCurrentApn();
_wstring* getAndroidModel();
int checkConnectivity();
_wstring* getOpenGLVersion();

// Readers of the kept strings (an empty string when none was kept).
_wstring* getAndroidClientVersion();
_wstring* getAndroidClientSerial();
_wstring* getAndroidUIModel();
_wstring* getAndroidMacAddress();
// "000000" when the kept IMEI is empty.
_wstring* GetCellPhoneIMEI();
// The private files path (selector non-zero) or the package path (0) with
// "/" appended; null when that path was never handed over.
_wstring* GetAndroidPrivateFilesPath(int selector);
