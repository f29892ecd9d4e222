// _DownloadPackage: one HTTP download (or upload with a response) started
// by a script: its state, progress and size for polling, the received body,
// cancelling, and resuming the waiting script when the transfer ends. The
// transfer is the platform's HTTP client (cpci/http.h).
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _http;
struct _wstring;
struct _uivm;
struct tag_sorthashtable;

enum DownloadState : int32_t {
    DOWNLOAD_FAILED = 0,
    DOWNLOAD_RUNNING = 1,
    DOWNLOAD_FINISHED = 2,
};

struct _DownloadPackage {
    _object head;
    _http* http;          // null when the client refused the URL
    int32_t reserved;
    _wstring* url;
    _uivm* waitingVm;     // counted; resumed once, then released (loop thread)
    uint8_t quiet;        // set: the waiting VM is not resumed
    int32_t state;        // DownloadState; written by the HTTP callback, read atomically
};

// A new package in state 1 whose transfer starts at once: a GET without a
// body, else a POST carrying only the table's "Content-Type" entry. A URL
// the client refuses ends in state 0 at once (resumed with 0 on the next
// tick unless quiet). `mode` is the HTTP client's gateway byte.
_DownloadPackage* DownloadPackage_create(_wstring* url, int mode, _bytearr* body, tag_sorthashtable* headers,
                                         _uivm* waitingVm, unsigned char quiet);
int DownloadPackage_getState(_DownloadPackage* package);
// 0 without a client.
int DownloadPackage_getProgress(_DownloadPackage* package);
int DownloadPackage_getBodySize(_DownloadPackage* package);
// The received body (a new reference), or null before it is complete.
_bytearr* DownloadPackage_getDownloadData(_DownloadPackage* package);
// Stops the transfer; nothing follows. Nothing without a client.
void DownloadPackage_cancelDownload(_DownloadPackage* package);
// The HTTP client's event callback (socket thread): 5 done, 6 failed. A
// response whose status is not 2xx counts as failed.
void DownloadPackage_callback(int event, int value, void* package);
// The tick's step: resumes the scripts whose downloads ended (loop thread).
void DownloadPackage_cycle();
// The destructor of TAG_DOWNLOADPACKAGE.
void DownloadPackage_free(_DownloadPackage* package);

// Registers how TAG_DOWNLOADPACKAGE records are freed (also done on first create).
void downloadpackage_register_kind();
