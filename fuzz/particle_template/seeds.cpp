// Seed corpus for the particle template file reader: templates with every
// emitter and affector type, billboard and "ps" renderers, child templates
// and stage lists, made by our own writer.
#include <cstdio>
#include <string>

#include "tools/seedfile.h"
#include "tools/templatewriter.h"

using namespace fixtures;

namespace {

void save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fixtures::write_seed(dir, name, bytes);
}

// Appends to the head fields the byte 6 and then six groups, each one real i / 6.0 followed by
// `values` reals of 0.5. With values = 4 that is 1 + 6 * 5 = 31 added fields. The byte must match
// the loop's count, so the two change together.
TplAffectorDesc with_stages(const char* type, std::vector<TplField> head, int values) {
    TplAffectorDesc a{type, head};
    a.fields.push_back(tpl_byte(6));
    for (int i = 0; i < 6; ++i) {
        // The divisor is a double, so the steps are 0, 0.167 and so on up to 0.833; an integer 6
        // would make all of them 0. They rise from stage to stage and stop short of 1.
        a.fields.push_back(tpl_real(i / 6.0));
        for (int k = 0; k < values; ++k)
            a.fields.push_back(tpl_real(0.5));
    }
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    TplTemplateDesc t;
    t.name = "everything";
    // Refers by name to the template put into t.children below, so this string and child.name have
    // to stay equal.
    t.system.children = "child";
    // Gives one emitter for each type, with the type doubling as its name and the other settings
    // left at the descriptor's defaults.
    for (const char* type : {"Point", "Box", "Cylinder", "Ellipsoid", "HollowEllipsoid", "Ring", "PolarEmitter"}) {
        TplEmitterDesc e;
        e.type = type;
        e.name = type;
        t.emitters.push_back(e);
    }
    // Fields carry no names, so a value's position and its tpl_ helper are all that identify it.
    // Keep order and kind when editing an entry.
    t.affectors = {
        {"LinearForce", {tpl_real(0), tpl_real(-1), tpl_real(0)}},
        {"ColourFader", {tpl_real(-1), tpl_real(0), tpl_real(0), tpl_real(-1)}},
        {"ColourFader2", {tpl_real(1), tpl_real(1), tpl_real(1), tpl_real(1), tpl_real(0), tpl_real(0), tpl_real(0),
                          tpl_real(0), tpl_real(0.5)}},
        {"ColourImage", {}},
        with_stages("ColourInterpolator", {}, 4),
        {"Scaler", {tpl_real(2)}},
        {"Rotator", {tpl_real(0), tpl_real(3), tpl_real(-1), tpl_real(1)}},
        {"DirectionRandomiser", {tpl_real(1), tpl_real(1), tpl_bool(true)}},
        {"DeflectorPlane", {tpl_real(0), tpl_real(0), tpl_real(0), tpl_real(0), tpl_real(1), tpl_real(0), tpl_real(1)}},
        with_stages("ColourFading", {tpl_real(1), tpl_real(1), tpl_real(0.1), tpl_real(0.1)}, 4),
        with_stages("Revolution", {tpl_real(1), tpl_real(0), tpl_real(0), tpl_real(1), tpl_real(1), tpl_real(0),
                                   tpl_real(0), tpl_real(0), tpl_real(1), tpl_real(1), tpl_real(1), tpl_bool(true),
                                   tpl_real(1)},
                    1),
        with_stages("ScaleInterpolator", {tpl_real(1), tpl_real(2), tpl_real(1), tpl_real(2), tpl_bool(true),
                                          tpl_real(1), tpl_real(1), tpl_real(1), tpl_bool(true)},
                    3),
    };
    TplAffectorDesc movement{"Movement", {tpl_bool(true)}};
    // Together with the leading bool this makes 22 fields. The reals run from 0.0 to 2.0 and all
    // differ, unlike the repeated values above.
    for (int i = 0; i < 21; ++i)
        movement.fields.push_back(tpl_real(i * 0.1));
    t.affectors.push_back(movement);
    TplTemplateDesc child;
    child.name = "child";
    child.system.renderer = "ps";
    child.emitters = {TplEmitterDesc()};
    // Stores a copy, so child has to be complete by now; the variable itself is used again below.
    t.children = {child};
    TplFileDesc file;
    file.templates = {t};
    save(dir, "everything", template_write(file));
    TplTemplateDesc simple;
    simple.name = "simple";
    simple.emitters = {TplEmitterDesc()};
    TplFileDesc two;
    // Here child stands at the top level beside simple, while in the first file it is nested under
    // its parent.
    two.templates = {simple, child};
    save(dir, "two", template_write(two));
    // A descriptor with no templates gives the smallest file the writer makes.
    save(dir, "empty", template_write(TplFileDesc()));
    return 0;
}
