// Themes, the theme manager and the base implementation's frame look.
#include "ui/gtheme.h"

#include "lib/object.h"
#include "lib/string.h"
#include "ui/ggui.h"
#include "ui/ghashtable.h"
#include "ui/gwidget.h"

namespace UI {

namespace {

// The address of the name object is the key, not its text. Equal text in another object misses,
// hence the second lookup in getTheme.
intptr_t key_of(_wstring* name) { return reinterpret_cast<intptr_t>(name); }

}  // namespace

void GThemeImpl::draw(_graphic* g, GWidget* w) {
    if (w)
        w->drawBaseLook(g, true);
}

// ---- theme

GTheme::GTheme(_wstring* name)
    : name_(reinterpret_cast<_wstring*>(object_addref(reinterpret_cast<_object*>(name)))),
      impls_(new GHashtable(0, GHashtable::kIntegerKeys)) {}

GTheme::~GTheme() {
    count = kDestroying;
    object_free(reinterpret_cast<_object*>(name_));
    impls_->clear();
    GObject::free(impls_);
}

void GTheme::registerThemeImpl(int type, GThemeImpl* impl) { impls_->insert(type, impl); }

GThemeImpl* GTheme::getThemeImpl(int type) const { return static_cast<GThemeImpl*>(impls_->search(type)); }

void GTheme::removeThemeImpl(int type) { impls_->remove(type); }

void GTheme::clearAllThemeImpl() { impls_->clear(); }

_wstring* GTheme::getThemeName() const {
    return reinterpret_cast<_wstring*>(object_addref(reinterpret_cast<_object*>(name_)));
}

void GTheme::setThemeName(_wstring* name) { GObject::keepValue(&name_, name); }

// ---- manager

GThemeManager::GThemeManager() : themes_(new GHashtable(0, GHashtable::kIntegerKeys)) {}

GThemeManager::~GThemeManager() {
    count = kDestroying;
    // This leaves default_ alone, so the destructor releases it separately.
    clearTheme();
    GObject::free(themes_);
    GObject::free(default_);
    default_ = nullptr;
}

// Linear search in registration order. The result is lent, and its address is the one that keys
// themes_.
_wstring* GThemeManager::registeredNR(_wstring* name) const {
    for (_wstring* n : names_)
        if (n == name || string_equals(n, name))
            return n;
    return nullptr;
}

void GThemeManager::registerTheme(_wstring* name, GTheme* theme) {
    if (!name || !theme)
        return;
    // The theme goes in under the held name's address, so names_ keeps one entry per text.
    if (_wstring* held = registeredNR(name)) {
        themes_->insert(key_of(held), theme);
        return;
    }
    // The reference on the name keeps its address from being reused for another string while it
    // serves as a key.
    if (themes_->insert(key_of(name), theme))
        names_.push_back(reinterpret_cast<_wstring*>(object_addref(reinterpret_cast<_object*>(name))));
}

GTheme* GThemeManager::getTheme(_wstring* name) const {
    if (!name)
        return nullptr;
    if (GObject* t = themes_->search(key_of(name)))
        return static_cast<GTheme*>(t);
    _wstring* held = registeredNR(name);
    return held ? static_cast<GTheme*>(themes_->search(key_of(held))) : nullptr;
}

void GThemeManager::removeTheme(_wstring* name) {
    for (size_t i = 0; i < names_.size(); ++i) {
        _wstring* n = names_[i];
        if (n == name || string_equals(n, name)) {
            // The table entry goes before the name is released, since the name's address is its
            // key. The list entry is erased before the release too, so names_ holds no dead
            // pointer.
            themes_->remove(key_of(n));
            names_.erase(names_.begin() + static_cast<long>(i));
            object_free(reinterpret_cast<_object*>(n));
            return;
        }
    }
}

void GThemeManager::clearTheme() {
    themes_->clear();
    for (_wstring* n : names_)
        object_free(reinterpret_cast<_object*>(n));
    names_.clear();
}

GTheme* GThemeManager::getDefaultTheme() const { return GObject::ref(default_); }

// An unknown or null name yields a null theme and so clears the default. Widgets are told before
// default_ changes, so defaultThemeNR still returns the old theme during the notice.
void GThemeManager::setDefaultTheme(_wstring* name) {
    GTheme* theme = getTheme(name);
    if (theme != default_) {
        if (GGui::instance)
            GGui::instance->notifyThemeChanged(theme);
        GObject::set(&default_, theme);
    }
    // Gives back the reference from getTheme; default_ holds its own.
    GObject::free(theme);
}

}  // namespace UI
