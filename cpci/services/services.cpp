// The portability layer's services table and its fallbacks.
#include "cpci/services/services.h"

namespace {

_synchronized* no_monitor() { return nullptr; }
_sockserv* no_socket_service() { return nullptr; }
_window* no_window() { return nullptr; }
_wstring* no_variable(_wstring*) { return nullptr; }
_object* no_object(_wstring*) { return nullptr; }
_wstring* no_name() { return nullptr; }
_wstring* no_package_path() { return nullptr; }
int not_through_host() { return 0; }
int no_font_size() { return 0; }
float no_scale() { return 0.0f; }
void no_resume(_uivm*, int) {}
void no_payment_event() {}
int no_partner_event(_object*) { return 0; }

constexpr CpciServices kFallbacks = {no_monitor,      no_socket_service, no_window,    no_variable, no_object,
                                     no_name,         no_package_path,   not_through_host, no_font_size, no_scale,
                                     no_resume,       no_payment_event,  no_partner_event};

CpciServices g_services = kFallbacks;

template <typename Slot>
void take(Slot& slot, Slot given) {
    if (given)
        slot = given;
}

}  // namespace

SystemHost SYSTEM_HOST = {};

const CpciServices& cpci_services() { return g_services; }

void cpci_services_install(const CpciServices& s) {
    take(g_services.monitor, s.monitor);
    take(g_services.socketService, s.socketService);
    take(g_services.window, s.window);
    take(g_services.variableString, s.variableString);
    take(g_services.variable, s.variable);
    take(g_services.languageVariableName, s.languageVariableName);
    take(g_services.packagePath, s.packagePath);
    take(g_services.filesThroughHost, s.filesThroughHost);
    take(g_services.fontSize, s.fontSize);
    take(g_services.viewScale, s.viewScale);
    take(g_services.resumeVm, s.resumeVm);
    take(g_services.paymentCancelled, s.paymentCancelled);
    take(g_services.partnerResult, s.partnerResult);
}

void cpci_services_reset() { g_services = kFallbacks; }
