// Host forms: J2ME-style forms built and shown by the Java host's
// FormCallback class, the runtime handle _form, the script waiting for a
// form to close, and the host form behind a web widget (CWebForm).
#pragma once

#include <jni.h>

#include "lib/object.h"

struct _wstring;
struct _objectarr;
struct _booleanarr;
struct _uivm;

// Tag 0x8888: released only by form_free (its web widget calls it).
struct _form {
    _object head;
    jobject form;  // global reference to the host's form object
};

_form* form_create(jobject hostForm);
void form_free(_form* form);

// Called once when the shown form closes, with its parameter and status 0.
typedef int (*FormReturnFunc)(void* parameter, int status);

// Every operation takes the calling thread's environment, looks the host
// method up on the host class (which it releases at the end) and does
// nothing when the method is missing. Texts go to the host from their UTF-8
// form.
class Form {
public:
    static _form* Form_Create(_wstring* title);
    static void Form_Show(_form* form);
    static void Form_AddCommand(_form* form, _wstring* label, int a, int b);
    static void Form_AppendWappageWithMessage(_form* form, _wstring* url, _wstring* message);
    static _wstring* Form_GetLastSelection();
    static void Form_AppendWappage(_form* form, _wstring* url);
    static void Form_AppendTextField(_form* form, _wstring* label, _wstring* text, int a, int b);
    static void Form_AppendTextFieldWithBtn(_form* form, _wstring* label, _wstring* text, int a, int b,
                                            uint8_t withButton, _wstring* button);
    static void Form_AppendChoiceGroup(_form* form, _wstring* label, int kind, _objectarr* choices);
    static void Form_InsertStringItem(_form* form, int index, _wstring* label, _wstring* text);
    static void Form_SetTextField(_form* form, int index, _wstring* text);
    static _wstring* Form_GetFieldText(_form* form, int index);
    static void Form_SetChoiceSelection(_form* form, int index, _booleanarr* selection);
    static _booleanarr* Form_GetChoiceSelection(_form* form, int index);
    // The host has no caret query: always 0.
    static int Form_GetTextFieldCaretPosition(_form* form, int index);

    // Registers the function called once when the form closes; a later
    // registration replaces it.
    static void Form_resgisterFunc(FormReturnFunc function, void* parameter);
    // Drops the registration when it still carries this parameter (its
    // widget is going away).
    static void Form_unregisterFunc(void* parameter);
    // The VM waiting for the form (a counted reference is taken; the one it
    // replaces is released). Null clears it.
    static void setWaitingVM(_uivm* vm);
    static _uivm* waitingVM() { return m_vmForm; }

    // On the loop thread, for the host's close notification: resumes the
    // waiting VM with 1 and releases it, then runs the return function once.
    static void NotifyResumeUI();

private:
    static _uivm* m_vmForm;
    static FormReturnFunc m_formReturnFunc;
    static void* m_param;
};

// The host form that shows a web widget's page. The widget (owner) and its
// program are opaque here; closing with status 0 unregisters the widget
// from the GUI through the toolkit's services.
class CWebForm {
public:
    CWebForm(void* owner, void* program, _wstring* title);
    // Frees the form and drops the close registration, so a close
    // notification arriving later cannot reach the widget.
    ~CWebForm();
    CWebForm(const CWebForm&) = delete;
    CWebForm& operator=(const CWebForm&) = delete;

    // Registers close as the form's return function, takes the topmost UI
    // program's VM as the waiting one, appends the page and shows the form.
    void loadURL(_wstring* url, int unused, _wstring* message);
    // With status 0 unregisters the widget and returns that result; other
    // statuses come back unchanged.
    static int close(void* self, int status);
    void setCloseButtonText(_wstring* text);
    // Shows the form again (for either value of the widget's visible flag).
    void show();
    _wstring* getSelCmd();
    int isLoading() { return 0; }

    _form* form() const { return m_form; }

private:
    void* m_owner;
    void* m_program;
    _form* m_form;
};
