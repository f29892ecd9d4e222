// The one shape of a library's services table: the slots are listed once in
// an X-macro list (return type, name, parameter list), from which the table,
// its walk and nothing else are made; the entry bridge installs every table.
#pragma once

// One slot of a table struct, from an X-macro entry.
#define KAVRO_SERVICE_SLOT(ret, name, params) ret(*name) params;

// Visits one slot of a table: the table's and the slot's names and whether
// the slot is filled.
typedef void (*ServicesSlotVisit)(void* context, const char* table, const char* slot, bool filled);

// Declares x_services(), x_services_install(), x_services_reset() and
// x_services_walk() for the table type `Type`.
#define KAVRO_SERVICES_DECLARE(x, Type)                  \
    const Type& x##_services();                          \
    void x##_services_install(const Type& services);     \
    void x##_services_reset();                           \
    void x##_services_walk(ServicesSlotVisit visit, void* context)

#define KAVRO_SERVICES_WALK_SLOT(ret, name, params) visit(context, table, #name, services.name != nullptr);

// Defines them over the slot list `SLOTS`: the install replaces the whole
// table and the reset empties every slot.
#define KAVRO_SERVICES_DEFINE(x, Type, SLOTS)                              \
    namespace {                                                            \
    Type g_##x##_services = {};                                            \
    }                                                                      \
    const Type& x##_services() { return g_##x##_services; }                \
    void x##_services_install(const Type& given) { g_##x##_services = given; } \
    void x##_services_reset() { g_##x##_services = {}; }                   \
    void x##_services_walk(ServicesSlotVisit visit, void* context) {       \
        const char* table = #x "_services";                                \
        const Type& services = g_##x##_services;                           \
        SLOTS(KAVRO_SERVICES_WALK_SLOT)                                    \
    }

// A call through an empty slot: where KAVRO_CHECKS is on it stops the
// program naming the table and the slot; otherwise it logs once per slot and
// returns, and the caller yields its failure value.
void services_empty_slot(const char* table, const char* slot);

// Calls slot `slot` of table x (x_services()) with the arguments; an empty
// slot is reported and the call yields `failure` instead.
#define KAVRO_SERVICE(x, slot, failure, ...)                                  \
    (x##_services().slot ? x##_services().slot(__VA_ARGS__)                   \
                         : (services_empty_slot(#x "_services", #slot), (failure)))
// The same for a slot that returns nothing.
#define KAVRO_SERVICE_DO(x, slot, ...)                                        \
    (x##_services().slot ? x##_services().slot(__VA_ARGS__)                   \
                         : services_empty_slot(#x "_services", #slot))
