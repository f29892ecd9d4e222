// Host device services through the host application's static methods.
#include "cpci/host/device.h"


#include "cpci/hostcall/hostcall.h"
#include "cpci/hostcall/hoststate.h"
#include "lib/hashtable.h"
#include "lib/log.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Each service calls a static Java method by class, name and JNI signature, or reads a string kept
// earlier from the host, and turns the result into engine objects. Java local references are
// dropped once their content has been converted. The address book takes the longest path:
// AddressBook_create fetches one flat string array, string_array_elements converts it,
// AddressBook_parse builds a table from it, and free_elements then releases the converted array.
constexpr const char* kString = "()Ljava/lang/String;";
constexpr const char* kStringArray = "()[Ljava/lang/String;";

// A host method returning a string, as a new engine string or null.
_wstring* host_string(const char* className, const char* method) {
    HostMethod m(className, method, kString);
    if (!m)
        return nullptr;
    auto j = static_cast<jstring>(m.callObject());
    // The conversion must come before the local reference is deleted, since it reads the Java
    // string.
    _wstring* s = jni_to_wstring(m.env(), j);
    jni_delete_local(m.env(), j);
    return s;
}

void host_void_with_string(const char* method, _wstring* argument) {
    HostMethod m(kHostApplicationClass, method, "(Ljava/lang/String;)V");
    if (!m)
        return;
    // Named rather than temporary, so that the Java string lives until the call has returned.
    LocalString a(m.env(), argument);
    m.callVoid(a.get());
}

// The kept string's text, or an empty string when none was kept.
_wstring* kept_string(jstring kept) {
    JNIEnv* env = kept ? jni_get_env() : nullptr;
    _wstring* s = env ? jni_to_wstring(env, kept) : nullptr;
    return s ? s : string_create4("");
}

// Every element of a host string array as engine strings (null elements
// stay null); count receives the length. Null for a null array.
_wstring** string_array_elements(JNIEnv* env, jobjectArray array, int* count) {
    *count = 0;
    if (!array)
        return nullptr;
    jsize n = env->GetArrayLength(array);
    // An empty array gives the same null and count 0 as a missing one, so callers' loops run zero
    // times.
    if (n <= 0)
        return nullptr;
    auto** out = static_cast<_wstring**>(Memory_Calloc(n, sizeof(_wstring*)));
    if (!out)
        return nullptr;
    for (jsize i = 0; i < n; ++i) {
        auto element = static_cast<jstring>(env->GetObjectArrayElement(array, i));
        // JNI allows few calls while an exception is pending, so it is cleared before going on.
        // The slots not reached stay null while count still reports n, so readers must expect null
        // elements.
        if (jni_clear_exception(env, "GetObjectArrayElement"))
            break;
        out[i] = jni_to_wstring(env, element);
        // Dropped inside the loop because the local reference table is limited and an address book
        // can have many elements.
        jni_delete_local(env, element);
    }
    *count = n;
    return out;
}

void free_elements(_wstring** elements, int count) {
    if (!elements)
        return;
    for (int i = 0; i < count; ++i)
        object_free(reinterpret_cast<_object*>(elements[i]));
    Memory_Free(elements);
}

// A list in the flat array: a count c at i, then c strings; null (and i
// unchanged) when the count is not a number, negative, or runs past the end.
_vector* read_list(_wstring** e, int count, int* i) {
    // With count 10, *i 6 and the text "2", there is room for 10 - 6 - 1 = 3 strings, so elements
    // 7 and 8 are read and *i becomes 9.
    if (*i >= count || !e[*i] || !string_parse_int_ok(e[*i]))
        return nullptr;
    int c = string_parse_int(e[*i]);
    if (c < 0 || c > count - *i - 1)
        return nullptr;
    _vector* list = vector_create1(c);
    if (!list)
        return nullptr;
    for (int k = 0; k < c; ++k) {
        _wstring* s = e[*i + 1 + k];
        // One missing string rejects the whole list; *i has not moved yet.
        if (!s) {
            object_free(&list->head);
            return nullptr;
        }
        vector_add(list, &s->head);
    }
    *i += 1 + c;
    return list;
}

}  // namespace

int AddressBook_init() {
    HostMethod m(kHostApplicationClass, "AddressBook_init", "()I");
    return m.callInt();
}

void AddressBook_uninit() {
    HostMethod m(kHostApplicationClass, "AddressBook_uninit", "()V");
    m.callVoid();
}

// The flat array: status, contact count, then per contact its first
// string, its flags text and its key, a first list when flags bit 2 is set
// and a second when bit 4 is set. Reading is bounded by the array: a contact
// that runs past the end, or whose parts are missing, ends the reading, and
// the contacts read before it are kept.
_hashtable* AddressBook_parse(_wstring** e, int count) {
    if (!e || count < 2 || !e[0] || !e[1])
        return nullptr;
    int status = string_parse_int(e[0]);
    int contacts = string_parse_int(e[1]);
    // An address book without contacts also gives null, so the caller cannot tell it from a failed
    // status.
    if (status != 1 || contacts <= 0)
        return nullptr;
    // Each contact takes three elements at least: the hint never exceeds
    // what the array can hold.
    int hint = contacts;
    // With 11 elements and a claimed 1000 contacts the hint becomes 9 / 3 + 1 = 4.
    if (hint > (count - 2) / 3 + 1)
        hint = (count - 2) / 3 + 1;
    _hashtable* table = hashtable_create(hint);
    if (!table)
        return nullptr;
    int i = 2;
    for (int c = 0; c < contacts; ++c) {
        if (i + 3 > count || !e[i] || !e[i + 1] || !e[i + 2]) {
            // Ending exactly at the end of the array is not logged, even if fewer contacts came
            // than announced.
            if (i < count)
                KAVRO_LOGE("address book: contact %d malformed", c);
            break;
        }
        _wstring* first = e[i];
        _wstring* flagsText = e[i + 1];
        _wstring* key = e[i + 2];
        // Take the elements "1", "1", "A", "2", "K", "2", "p", "q": the contact starts at 2, its
        // flags are 2, and its list count is at 5. Two strings fit in 8 - 5 - 1 = 2, so at ends at
        // 8, the end of the array.
        int flags = string_parse_int(flagsText);
        int at = i + 3;
        _vector* lists[2] = {nullptr, nullptr};
        bool ok = true;
        if (flags & 2)
            ok = (lists[0] = read_list(e, count, &at)) != nullptr;
        if (ok && (flags & 4))
            ok = (lists[1] = read_list(e, count, &at)) != nullptr;
        if (!ok) {
            // Only the first list can exist here, because a failed read leaves its own slot null.
            object_free(reinterpret_cast<_object*>(lists[0]));
            KAVRO_LOGE("address book: list of contact %d malformed", c);
            break;
        }
        _vector* value = vector_create();
        vector_add(value, &first->head);
        vector_add(value, &flagsText->head);
        // Lists follow the two texts without gaps: with flags 4 alone the second list sits at
        // index 2, where the first would be with flags 2. Readers must consult the flags text at
        // index 1 to know which one they have.
        for (_vector* list : lists) {
            if (list) {
                vector_add(value, &list->head);
                // Gives up the reference from creation; from here the list lives through the
                // contact's vector, and below the vector lives through the table.
                object_free(&list->head);
            }
        }
        hashtable_insert(table, &key->head, &value->head);
        object_free(&value->head);
        // Moves on only after the contact is stored, so a malformed one leaves nothing half read
        // in the table.
        i = at;
    }
    return table;
}

_hashtable* AddressBook_create() {
    HostMethod m(kHostApplicationClass, "AddressBook_get", kStringArray);
    if (!m)
        return nullptr;
    auto array = static_cast<jobjectArray>(m.callObject());
    int count = 0;
    _wstring** elements = string_array_elements(m.env(), array, &count);
    jni_delete_local(m.env(), array);
    _hashtable* table = AddressBook_parse(elements, count);
    // Must follow the parse, which reads these strings and puts them into the table.
    free_elements(elements, count);
    return table;
}

_vector* AddressBook_getContactInfo() {
    HostMethod m(kHostApplicationClass, "getContactInfo", kStringArray);
    if (!m)
        return nullptr;
    auto array = static_cast<jobjectArray>(m.callObject());
    if (!array)
        return nullptr;
    int count = 0;
    _wstring** elements = string_array_elements(m.env(), array, &count);
    jni_delete_local(m.env(), array);
    _vector* out = vector_create1(count);
    // Null elements are passed on too, unlike in read_list, which gives up on the first one.
    for (int i = 0; out && i < count; ++i)
        vector_add(out, reinterpret_cast<_object*>(elements[i]));
    free_elements(elements, count);
    return out;
}

int getSystemTimeZoneSecondsFromGMT() {
    HostMethod m(kHostApplicationClass, "getTimeZoneSeconds", "()I");
    return m.callInt();
}

void forceExitGame() {
    HostMethod m(kHostApplicationClass, "forceExitGame", "()V");
    m.callVoid();
}

int existInPackage(_wstring* name) {
    HostMethod m(kHostApplicationClass, "existInPackage", "(Ljava/lang/String;)I");
    // A method that cannot be found gives 0, which the caller cannot tell from a host answer of 0.
    if (!m)
        return 0;
    LocalString n(m.env(), name);
    return m.callInt(n.get());
}

_bytearr* getPackageFileData(_wstring* name) {
    JNIEnv* env = globalgetPackageFileDataClass && name ? jni_get_env() : nullptr;
    if (!env)
        return nullptr;
    jmethodID method = env->GetStaticMethodID(globalgetPackageFileDataClass, "getPackageFileData", "(Ljava/lang/String;)[B");
    // A failed lookup leaves a Java exception pending, which has to be cleared before the next JNI
    // call.
    if (jni_clear_exception(env, "getPackageFileData") || !method)
        return nullptr;
    LocalString n(env, name);
    auto bytes = static_cast<jbyteArray>(env->CallStaticObjectMethod(globalgetPackageFileDataClass, method, n.get()));
    if (jni_clear_exception(env, "getPackageFileData") || !bytes)
        return nullptr;
    jsize length = env->GetArrayLength(bytes);
    // A file of length 0 gives an empty array, while null means that the data could not be had.
    _bytearr* out = bytearr_create(length);
    if (out && length > 0) {
        // Copies the bytes out, so the result does not depend on the Java array released below.
        env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(out->data));
        if (jni_clear_exception(env, "GetByteArrayRegion")) {
            // A failed copy discards the array rather than returning unfilled bytes, and still
            // goes on to release the local reference.
            object_free(&out->head);
            out = nullptr;
        }
    }
    env->DeleteLocalRef(bytes);
    return out;
}

void openUrl(_wstring* url) { host_void_with_string("openUrlByOuterExplorer", url); }

void cleanFolder(_wstring* path) { host_void_with_string("cleanFolder", path); }

void SendSMSMessage(_wstring* number, _wstring* text) {
    HostMethod m(kHostApplicationClass, "SendSMSMessage", "(Ljava/lang/String;Ljava/lang/String;)V");
    if (!m)
        return;
    LocalString n(m.env(), number);
    LocalString t(m.env(), text);
    m.callVoid(n.get(), t.get());
}

_wstring* getCurrentApn() { return host_string(kHostApplicationClass, "getCurrentApn"); }

_wstring* getAndroidModel() { return host_string(kHostApplicationClass, "getModel"); }

int checkConnectivity() {
    HostMethod m(kHostApplicationClass, "checkConnectivity", "()I");
    return m.callInt();
}

_wstring* getOpenGLVersion() { return host_string(kHostPlatformClass, "getGLVersion"); }

_wstring* getAndroidClientVersion() { return kept_string(RukAndroidClientVersion); }

_wstring* getAndroidClientSerial() { return kept_string(RukClientSerial); }

_wstring* getAndroidUIModel() { return kept_string(RukAndroidUIModel); }

_wstring* getAndroidMacAddress() { return kept_string(RukMacAddress); }

_wstring* GetCellPhoneIMEI() {
    _wstring* imei = kept_string(RukCellPhoneIMEI);
    // A missing or empty text is replaced by six zeros, so callers must not take the result as
    // unique to a device.
    if (imei && imei->length > 0)
        return imei;
    object_free(reinterpret_cast<_object*>(imei));
    return string_create4("000000");
}

// A nonzero selector picks the private files path, 0 the package path. Unlike the getters built on
// kept_string, it returns null when nothing was kept, so callers must check.
_wstring* GetAndroidPrivateFilesPath(int selector) {
    jstring kept = selector ? RukMainActivityPriPathJString : RukMainActivityApkPath;
    JNIEnv* env = kept ? jni_get_env() : nullptr;
    _wstring* path = env ? jni_to_wstring(env, kept) : nullptr;
    if (!path) {
        KAVRO_LOGE("%s path not handed over", selector ? "private files" : "package");
        return nullptr;
    }
    // Lets callers append a file name directly: "/data/x" becomes "/data/x/".
    string_append_char(path, "/");
    return path;
}
