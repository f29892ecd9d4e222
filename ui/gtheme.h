// Themes replace the look of whole classes of widgets: a theme is a named
// table from widget type codes to theme implementations; the manager, owned
// by the GUI singleton, keeps the themes by name and one default theme,
// whose implementations every registered widget of every UI program
// receives. Nothing registers a theme unless a caller does.
#pragma once

#include <vector>

#include "ui/gthemeimpl.h"

struct _wstring;

namespace UI {

class GHashtable;

class GTheme : public GObject {
public:
    explicit GTheme(_wstring* name);
    ~GTheme() override;

    // Replaces an earlier implementation of the type.
    void registerThemeImpl(int type, GThemeImpl* impl);
    GThemeImpl* getThemeImpl(int type) const;  // new reference, or null
    void removeThemeImpl(int type);
    void clearAllThemeImpl();
    _wstring* getThemeName() const;  // new reference
    void setThemeName(_wstring* name);

private:
    _wstring* name_;  // counted
    GHashtable* impls_;
};

class GThemeManager : public GObject {
public:
    GThemeManager();
    ~GThemeManager() override;

    // Under a registered name of the same text the theme replaces the one
    // held; otherwise the name joins the list. Nothing for a null name or
    // theme.
    void registerTheme(_wstring* name, GTheme* theme);
    // By the very name object, else by the first registered name of the
    // same text; a new reference or null.
    GTheme* getTheme(_wstring* name) const;
    void removeTheme(_wstring* name);
    // The default theme stays.
    void clearTheme();
    GTheme* getDefaultTheme() const;  // new reference, or null
    // A change re-themes every widget of every UI program first.
    void setDefaultTheme(_wstring* name);
    GTheme* defaultThemeNR() const { return default_; }
    int themeCount() const { return static_cast<int>(names_.size()); }

private:
    // The registered name equal to this one (the same object or text).
    _wstring* registeredNR(_wstring* name) const;

    GHashtable* themes_;            // keyed by the registered name object
    std::vector<_wstring*> names_;  // counted, in registration order
    GTheme* default_ = nullptr;     // counted
};

}  // namespace UI
