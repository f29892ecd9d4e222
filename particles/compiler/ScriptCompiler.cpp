// The script compiler: compile steps, the abstract tree builder, variable
// substitution, imports and inheritance, errors and the word map.
//
// Sections: construction and word map; compiling; errors; the abstract tree
// builder; name exclusion; variables; imports; inheritance.
#include "lib/log.h"
#include "particles/compiler/ScriptCompiler.h"


#include <algorithm>

#include "particles/params/StringConverter.h"
#include "particles/params/StringUtil.h"
#include "particles/compiler/ScriptCompilerEvent.h"
#include "particles/compiler/ScriptCompilerListener.h"
#include "particles/compiler/ScriptCompilerManager.h"
#include "particles/compiler/ScriptLexer.h"
#include "particles/compiler/ScriptParser.h"
#include "particles/compiler/ScriptTranslator.h"

namespace {

// Ids 3 to 257 in this order; ids 1 and 2 are the boolean words.
const char* const kWords[] = {
    "material", "vertex_program", "geometry_program", "fragment_program", "technique", "pass", "texture_unit",
    "vertex_program_ref", "geometry_program_ref", "fragment_program_ref", "shadow_caster_vertex_program_ref",
    "shadow_caster_fragment_program_ref", "shadow_receiver_vertex_program_ref",
    "shadow_receiver_fragment_program_ref", "shadow_caster_material", "shadow_receiver_material", "lod_values",
    "lod_strategy", "lod_distances", "receive_shadows", "transparency_casts_shadows", "set_texture_alias",
    "source", "syntax", "default_params", "param_indexed", "param_named", "param_indexed_auto",
    "param_named_auto", "scheme", "lod_index", "gpu_vendor_rule", "gpu_device_rule", "include", "exclude",
    "ambient", "diffuse", "specular", "emissive", "vertexcolour", "scene_blend", "colour_blend", "one", "zero",
    "dest_colour", "src_colour", "one_minus_dest_colour", "one_minus_src_colour", "dest_alpha", "src_alpha",
    "one_minus_dest_alpha", "one_minus_src_alpha", "separate_scene_blend", "scene_blend_op",
    "reverse_subtract", "min", "max", "separate_scene_blend_op", "depth_check", "depth_write", "depth_func",
    "depth_bias", "iteration_depth_bias", "always_fail", "always_pass", "less_equal", "less", "equal",
    "not_equal", "greater_equal", "greater", "alpha_rejection", "alpha_to_coverage", "light_scissor",
    "light_clip_planes", "transparent_sorting", "illumination_stage", "decal", "cull_hardware", "clockwise",
    "anticlockwise", "cull_software", "back", "front", "normalise_normals", "lighting", "shading", "flat",
    "gouraud", "phong", "polygon_mode", "solid", "wireframe", "points", "polygon_mode_overrideable",
    "fog_override", "none", "linear", "exp", "exp2", "colour_write", "max_lights", "start_light", "iteration",
    "once", "once_per_light", "per_light", "per_n_lights", "point", "spot", "directional", "light_mask",
    "point_size", "point_sprites", "point_size_attenuation", "point_size_min", "point_size_max",
    "texture_alias", "texture", "1d", "2d", "3d", "cubic", "unlimited", "alpha", "gamma", "anim_texture",
    "cubic_texture", "separateUV", "combinedUVW", "tex_coord_set", "tex_address_mode", "wrap", "clamp",
    "border", "mirror", "tex_border_colour", "filtering", "bilinear", "trilinear", "anisotropic",
    "max_anisotropy", "mipmap_bias", "colour_op", "replace", "add", "modulate", "alpha_blend", "colour_op_ex",
    "source1", "source2", "modulate_x2", "modulate_x4", "add_signed", "add_smooth", "subtract",
    "blend_diffuse_colour", "blend_diffuse_alpha", "blend_texture_alpha", "blend_current_alpha",
    "blend_manual", "dotproduct", "src_current", "src_texture", "src_diffuse", "src_specular", "src_manual",
    "colour_op_multipass_fallback", "alpha_op_ex", "env_map", "spherical", "planar", "cubic_reflection",
    "cubic_normal", "scroll", "scroll_anim", "rotate", "rotate_anim", "scale", "wave_xform", "scroll_x",
    "scroll_y", "scale_x", "scale_y", "sine", "triangle", "square", "sawtooth", "inverse_sawtooth",
    "transform", "binding_type", "vertex", "fragment", "content_type", "named", "shadow", "texture_source",
    "shared_params", "shared_param_named", "shared_params_ref", "particle_system", "emitter", "affector",
    "compositor", "target", "target_output", "input", "previous", "target_width", "target_height",
    "target_width_scaled", "target_height_scaled", "compositor_logic", "texture_ref", "local_scope",
    "chain_scope", "global_scope", "pooled", "no_fsaa", "depth_pool", "only_initial", "visibility_mask",
    "lod_bias", "material_scheme", "shadows", "clear", "stencil", "render_scene", "render_quad", "identifier",
    "first_render_queue", "last_render_queue", "quad_normals", "camera_far_corners_view_space",
    "camera_far_corners_world_space", "buffers", "colour", "depth", "colour_value", "depth_value",
    "stencil_value", "check", "comp_func", "ref_value", "mask", "fail_op", "keep", "increment", "decrement",
    "increment_wrap", "decrement_wrap", "invert", "depth_fail_op", "pass_op", "two_sided",
};

// Height (levels below and including the node) and node count of a subtree,
// walked with an explicit stack; the walk stops counting height past limit.
void measureTree(const AbstractNode* root, unsigned int limit, unsigned int* height, size_t* count) {
    std::vector<std::pair<const AbstractNode*, unsigned int> > stack;
    // The root counts as level 1, so a lone node has height 1.
    stack.push_back(std::make_pair(root, 1u));
    *height = 0;
    *count = 0;
    while (!stack.empty()) {
        const AbstractNode* n = stack.back().first;
        unsigned int level = stack.back().second;
        stack.pop_back();
        ++*count;
        if (level > *height) *height = level;
        // A node just past the limit is counted but not descended into. Height therefore stops at
        // limit + 1 and the count may fall short, which is enough for a caller that rejects the
        // tree on its height.
        if (level > limit) continue;
        const AbstractNodeList* lists[3] = {nullptr, nullptr, nullptr};
        if (n->type == ANT_OBJECT) {
            const ObjectAbstractNode* o = static_cast<const ObjectAbstractNode*>(n);
            lists[0] = &o->children;
            lists[1] = &o->values;
        } else if (n->type == ANT_PROPERTY) {
            lists[0] = &static_cast<const PropertyAbstractNode*>(n)->values;
        }
        for (int k = 0; k < 3; ++k)
            if (lists[k])
                for (AbstractNodeList::const_iterator i = lists[k]->begin(); i != lists[k]->end(); ++i)
                    stack.push_back(std::make_pair(i->get(), level + 1));
    }
}

// Counts the node itself, so a node without a parent has depth 1 and null has depth 0.
unsigned int depthOf(const AbstractNode* node) {
    unsigned int d = 0;
    for (; node; node = node->parent) ++d;
    return d;
}

// A node encloses itself here, which lets overlayObject catch an object that names itself as its
// base.
bool encloses(const AbstractNode* outer, const AbstractNode* inner) {
    for (const AbstractNode* n = inner; n; n = n->parent)
        if (n == outer) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and word map

ScriptCompiler::ScriptCompiler() : mListener(nullptr), mNodesCopied(0), mBudgetReported(false) { initWordMap(); }

ScriptCompiler::~ScriptCompiler() {}

// Several spellings share the two boolean ids, so "on", "true" and "yes" cannot be told apart by
// id afterwards.
void ScriptCompiler::initWordMap() {
    mIds["on"] = 1;
    mIds["true"] = 1;
    mIds["yes"] = 1;
    mIds["off"] = 2;
    mIds["false"] = 2;
    mIds["no"] = 2;
    unsigned int id = 3;
    // The position in kWords is the id: "material" gets 3, "vertex_program" 4. Inserting or moving
    // a word shifts the ids of the words behind it, so the table and the code that compares ids
    // must change together.
    for (size_t i = 0; i < sizeof(kWords) / sizeof(kWords[0]); ++i) mIds[kWords[i]] = id++;
}

// *id is left alone for an unknown word, so a caller that ignores the result keeps the value its
// node had before.
bool ScriptCompiler::lookupWord(const std::string& word, unsigned int* id) const {
    std::unordered_map<std::string, unsigned int>::const_iterator i = mIds.find(word);
    if (i == mIds.end()) return false;
    *id = i->second;
    return true;
}

// ---------------------------------------------------------------------------
// Compiling

void ScriptCompiler::resetForCompile(const std::string& group) {
    // Clears what belongs to one run: errors, global variables, the copy budget and the two lists
    // that guard against cycles. The import tables are not touched here; compile drops them after
    // translating.
    mGroup = group;
    mErrors.clear();
    mEnv.clear();
    mNodesCopied = 0;
    mBudgetReported = false;
    mImportsUnderWay.clear();
    mVariablesUnderWay.clear();
}

// Turns text into tokens and tokens into concrete nodes, then hands over to the node overload,
// which does the reset and the remaining steps.
bool ScriptCompiler::compile(const std::string& str, const std::string& source, const std::string& group) {
    ScriptLexer lexer;
    ScriptParser parser;
    ScriptTokenListPtr tokens = lexer.tokenize(str, source);
    if (tokens.isNull()) {
        // A script cut off inside a quoted string is not compiled at all:
        // what it was meant to say is unknown.
        resetForCompile(group);
        int line = 1 + static_cast<int>(std::count(str.begin(), str.end(), '\n'));
        addError(CE_STRINGEXPECTED, source, line, "script ends inside a quoted string");
        return false;
    }
    ConcreteNodeListPtr nodes = parser.parse(tokens);
    return compile(nodes, group);
}

// The order of the steps matters. Nesting is checked before convertToAST because the builder
// recurses per level. Imports come before inheritance, which looks for bases in the import table,
// and variables come last, so that accesses copied from a base are resolved with the derived
// object's values.
bool ScriptCompiler::compile(const ConcreteNodeListPtr& nodes, const std::string& group) {
    resetForCompile(group);
    if (nodes.isNull()) return true;
    if (mListener) mListener->preConversion(this, nodes);
    if (!checkNesting(*nodes, nodes->empty() ? std::string() : nodes->front()->file)) return false;
    AbstractNodeListPtr ast = convertToAST(nodes);
    processImports(*ast);
    // The same list is passed twice: once as the objects to complete, once as the place where
    // their bases are looked up.
    processObjects(*ast, *ast);
    processVariables(*ast);
    // The listener may refuse the tree, in which case nothing is translated and the import tables
    // stay filled. The return value depends on the recorded errors, not on that refusal.
    if (!mListener || mListener->postConversion(this, ast)) {
        translate(*ast);
        mImports.clear();
        mImportRequests.clear();
        mImportTable.clear();
    }
    return mErrors.empty();
}

// Starts from an abstract tree that is already built, so there is no nesting check and no
// conversion callback to the listener. Each flag switches one step, and the order is the same as
// in compile.
bool ScriptCompiler::_compile(AbstractNodeListPtr nodes, const std::string& group, bool doImports, bool doObjects,
                              bool doVariables) {
    resetForCompile(group);
    if (nodes.isNull()) return true;
    if (doImports) processImports(*nodes);
    if (doObjects) processObjects(*nodes, *nodes);
    if (doVariables) processVariables(*nodes);
    translate(*nodes);
    return mErrors.empty();
}

// Builds the tree without translating it. It resets only the errors and the copy budget, so global
// variables set by an earlier run can still be found. On failure the result is an empty list, not
// null.
AbstractNodeListPtr ScriptCompiler::_generateAST(const std::string& str, const std::string& source, bool doImports,
                                                 bool doObjects, bool doVariables) {
    mErrors.clear();
    mNodesCopied = 0;
    mBudgetReported = false;
    ScriptLexer lexer;
    ScriptParser parser;
    ScriptTokenListPtr tokens = lexer.tokenize(str, source);
    if (tokens.isNull()) {
        int line = 1 + static_cast<int>(std::count(str.begin(), str.end(), '\n'));
        addError(CE_STRINGEXPECTED, source, line, "script ends inside a quoted string");
        return AbstractNodeListPtr(new AbstractNodeList());
    }
    ConcreteNodeListPtr cst = parser.parse(tokens);
    if (mListener) mListener->preConversion(this, cst);
    if (!checkNesting(*cst, source)) return AbstractNodeListPtr(new AbstractNodeList());
    AbstractNodeListPtr ast = convertToAST(cst);
    if (!ast.isNull()) {
        if (doImports) processImports(*ast);
        if (doObjects) processObjects(*ast, *ast);
        if (doVariables) processVariables(*ast);
    }
    return ast;
}

void ScriptCompiler::translate(AbstractNodeList& nodes) {
    for (AbstractNodeList::iterator i = nodes.begin(); i != nodes.end(); ++i) {
        // An abstract object serves as a base for others and produces nothing itself.
        if ((*i)->type == ANT_OBJECT && static_cast<ObjectAbstractNode*>(i->get())->abstract) continue;
        ScriptTranslator* translator = ScriptCompilerManager::getSingleton().getTranslator(*i);
        // Translates this one level; what is nested inside a node is left to its translator, as
        // applyChildren does for emitters and affectors. A node no translator is found for is
        // passed over without an error.
        if (translator) translator->translate(this, *i);
    }
}

bool ScriptCompiler::checkNesting(const ConcreteNodeList& nodes, const std::string& source) {
    // Two concrete levels (a word and its brace) per nesting level. The walk
    // keeps one position per level, so its stack is bounded by the limit.
    const size_t limit = 2 * kMaxNesting + 2;
    typedef std::pair<ConcreteNodeList::const_iterator, ConcreteNodeList::const_iterator> Level;
    std::vector<Level> stack;
    stack.reserve(16);
    stack.push_back(Level(nodes.begin(), nodes.end()));
    while (!stack.empty()) {
        // This reference points into the vector and becomes invalid once push_back reallocates it.
        // That is why the iterator is advanced before the push and top is not used after it.
        Level& top = stack.back();
        if (top.first == top.second) {
            stack.pop_back();
            continue;
        }
        const ConcreteNode* n = (top.first++)->get();
        // The stack size is the level of n, with top-level nodes seen at size 1. The test comes
        // before the children are pushed, so the stack cannot grow further past the limit.
        if (stack.size() > limit) {
            addError(CE_OBJECTALLOCATIONERROR, n->file.empty() ? source : n->file, static_cast<int>(n->line),
                     "objects nested deeper than " + StringConverter::toString(static_cast<int>(kMaxNesting)) +
                         " levels");
            return false;
        }
        if (!n->children.empty()) stack.push_back(Level(n->children.begin(), n->children.end()));
    }
    return true;
}

// A charge is taken whole or not at all; a refused one leaves the counter as it was. The first
// refusal sets mBudgetReported, which gives a single error per run and makes overlayObject and the
// variable pass stop copying from then on.
bool ScriptCompiler::chargeNodes(size_t n, const AbstractNode& at) {
    if (mNodesCopied + n <= kNodeBudget) {
        mNodesCopied += n;
        return true;
    }
    if (!mBudgetReported) {
        mBudgetReported = true;
        addError(CE_OBJECTALLOCATIONERROR, at.file, static_cast<int>(at.line),
                 "inheritance and variables copy more than " +
                     StringConverter::toString(static_cast<unsigned long>(kNodeBudget)) + " nodes");
    }
    return false;
}

bool ScriptCompiler::_fireEvent(ScriptCompilerEvent* evt, void* retval) {
    // Without a listener the event counts as unhandled, and the caller falls back on its own rule.
    return mListener ? mListener->handleEvent(this, evt, retval) : false;
}

// ---------------------------------------------------------------------------
// Errors

void ScriptCompiler::addError(unsigned int code, const std::string& file, int line, const std::string& msg) {
    ErrorPtr err(new Error());
    err->code = code;
    err->file = file;
    err->line = line;
    err->message = msg;
    // The listener takes the place of the log, not of the error list: the entry is recorded either
    // way, and a single one makes compile return false.
    if (mListener) {
        mListener->handleError(this, code, file, line, msg);
    } else {
        // Without a listener nobody else sees the error: it goes to the log.
        std::string text = formatDiagnostic(code, file, line, msg);
        KAVRO_LOGE("%s", text.c_str());
    }
    mErrors.push_back(err);
}

std::string ScriptCompiler::formatErrorCode(unsigned int code) {
    switch (code) {
    case CE_STRINGEXPECTED: return "string expected";
    case CE_NUMBEREXPECTED: return "number expected";
    case CE_FEWERPARAMETERSEXPECTED: return "fewer parameters expected";
    case CE_VARIABLEEXPECTED: return "variable expected";
    case CE_UNDEFINEDVARIABLE: return "undefined variable";
    case CE_OBJECTNAMEEXPECTED: return "object name expected";
    case CE_OBJECTALLOCATIONERROR: return "object allocation error";
    case CE_INVALIDPARAMETERS: return "invalid parameters";
    case CE_DUPLICATEOVERRIDE: return "duplicate object override";
    case CE_UNSUPPORTEDBYRENDERSYSTEM: return "object unsupported by render system";
    case CE_REFERENCETOANONEXISTINGOBJECT: return "reference to a non existing object";
    default: return "unknown error";
    }
}

std::string ScriptCompiler::formatDiagnostic(unsigned int code, const std::string& file, int line,
                                             const std::string& msg) {
    std::string text = "Compiler error: " + formatErrorCode(code) + " in " + file + "(" +
                       StringConverter::toString(line, 0, ' ') + ")";
    if (!msg.empty()) text += ": " + msg;
    return text;
}

// ---------------------------------------------------------------------------
// The abstract tree builder

AbstractNodeListPtr ScriptCompiler::convertToAST(const ConcreteNodeListPtr& nodes) {
    // A null input gives an empty list, so callers can go on without a null test.
    AbstractTreeBuilder builder(this);
    if (!nodes.isNull()) AbstractTreeBuilder::visit(&builder, *nodes);
    return builder.getResult();
}

ScriptCompiler::AbstractTreeBuilder::AbstractTreeBuilder(ScriptCompiler* compiler)
    : mNodes(new AbstractNodeList(), SPFM_DELETE_T), mCurrent(nullptr), mCompiler(compiler) {}

void ScriptCompiler::AbstractTreeBuilder::visit(AbstractTreeBuilder* visitor, const ConcreteNodeList& nodes) {
    for (ConcreteNodeList::const_iterator i = nodes.begin(); i != nodes.end(); ++i) visitor->visit(i->get());
}

// Where a node lands depends on mCurrent: top level when null, the values of a property, the
// children of an object. The last cast relies on mCurrent being set to nothing but properties, in
// visit, and objects, in makeObject.
void ScriptCompiler::AbstractTreeBuilder::append(const AbstractNodePtr& node) {
    if (!mCurrent)
        mNodes->push_back(node);
    else if (mCurrent->type == ANT_PROPERTY)
        static_cast<PropertyAbstractNode*>(mCurrent)->values.push_back(node);
    else
        static_cast<ObjectAbstractNode*>(mCurrent)->children.push_back(node);
}

// Decides by concrete type first and by shape second: no children makes an atom, a closing pair of
// braces makes an object, anything else a property. A word "size" with children "10" and "20" thus
// becomes the property "size" with two atom values. The order of the tests is part of the rule,
// since each one relies on the earlier ones having returned.
void ScriptCompiler::AbstractTreeBuilder::visit(ConcreteNode* node) {
    size_t n = node->children.size();
    int line = static_cast<int>(node->line);

    if (node->type == CNT_VARIABLE) {
        if (n > 0) {
            mCompiler->addError(CE_FEWERPARAMETERSEXPECTED, node->file, line);
            return;
        }
        VariableAccessAbstractNode* impl = new VariableAccessAbstractNode(mCurrent);
        impl->file = node->file;
        impl->line = node->line;
        impl->name = node->token;
        append(AbstractNodePtr(impl));
        return;
    }

    if (node->type == CNT_VARIABLE_ASSIGN) {
        if (n > 2) {
            mCompiler->addError(CE_FEWERPARAMETERSEXPECTED, node->file, line);
            return;
        }
        if (n < 2) {
            mCompiler->addError(CE_STRINGEXPECTED, node->file, line);
            return;
        }
        ConcreteNode* var = node->children.front().get();
        ConcreteNode* value = node->children.back().get();
        if (var->type != CNT_VARIABLE) {
            mCompiler->addError(CE_VARIABLEEXPECTED, var->file, static_cast<int>(var->line));
            return;
        }
        // An assignment leaves no node in the tree. Directly inside an object it belongs to that
        // object; elsewhere it goes to the global table, where insert keeps an existing entry, so
        // the first value of a name stands.
        if (mCurrent && mCurrent->type == ANT_OBJECT)
            static_cast<ObjectAbstractNode*>(mCurrent)->setVariable(var->token, value->token);
        else
            mCompiler->mEnv.insert(std::make_pair(var->token, value->token));
        return;
    }

    // An import counts only at top level; inside an object or property the node is treated by its
    // shape like an ordinary word.
    if (node->type == CNT_IMPORT && !mCurrent) {
        if (n > 2) {
            mCompiler->addError(CE_FEWERPARAMETERSEXPECTED, node->file, line);
            return;
        }
        if (n < 2) {
            mCompiler->addError(CE_STRINGEXPECTED, node->file, line);
            return;
        }
        ImportAbstractNode* impl = new ImportAbstractNode();
        impl->file = node->file;
        impl->line = node->line;
        // The first child names what is wanted, "*" for everything, and the last child names the
        // script it comes from.
        impl->target = node->children.front()->token;
        impl->source = node->children.back()->token;
        append(AbstractNodePtr(impl));
        return;
    }

    if (n == 0) {
        AtomAbstractNode* impl = new AtomAbstractNode(mCurrent);
        impl->file = node->file;
        impl->line = node->line;
        impl->value = node->token;
        // The result is ignored on purpose of the data: numbers and free names are not in the word
        // map and simply keep the id the node was created with.
        mCompiler->lookupWord(impl->value, &impl->id);
        append(AbstractNodePtr(impl));
        return;
    }

    // Two children are the least an object can have, and the test keeps the two steps back from
    // end() inside the list.
    if (n >= 2) {
        ConcreteNodeList::iterator last = node->children.end();
        --last;
        ConcreteNodeList::iterator beforeLast = last;
        --beforeLast;
        if ((*last)->type == CNT_RBRACE && (*beforeLast)->type == CNT_LBRACE) {
            makeObject(node);
            return;
        }
    }

    PropertyAbstractNode* impl = new PropertyAbstractNode(mCurrent);
    // The handle owns the node before the recursion starts, while the raw pointer serves as
    // mCurrent for the children.
    AbstractNodePtr handle(impl);
    impl->file = node->file;
    impl->line = node->line;
    impl->name = node->token;
    mCompiler->lookupWord(impl->name, &impl->id);
    AbstractNode* saved = mCurrent;
    mCurrent = impl;
    for (ConcreteNodeList::iterator i = node->children.begin(); i != node->children.end(); ++i) visit(i->get());
    // Restored before append, so that the finished property goes to the node around it and not
    // into its own values.
    mCurrent = saved;
    append(handle);
}

// Splits the header into keyword, optional name, values and bases, then builds the body with the
// new object as mCurrent. For an emitter inside a particle system, with header words "emitter" and
// "Point", the name is excluded: it stays empty and "Point" becomes the first value, which
// ParticleSystemTranslation::prepare reads as the type.
void ScriptCompiler::AbstractTreeBuilder::makeObject(ConcreteNode* node) {
    ObjectAbstractNode* impl = new ObjectAbstractNode(mCurrent);
    AbstractNodePtr handle(impl);
    impl->file = node->file;
    impl->line = node->line;
    impl->abstract = false;

    // The header: the node itself and its children, or only the children
    // after the word "abstract". The last two children are the braces.
    std::vector<ConcreteNode*> header;
    if (node->token == "abstract") {
        impl->abstract = true;
    } else {
        header.push_back(node);
    }
    for (ConcreteNodeList::iterator i = node->children.begin(); i != node->children.end(); ++i)
        header.push_back(i->get());
    // The caller has checked that the list ends in an opening and a closing brace, so two steps
    // back reach the opening one. The body hangs below that brace, not below the object's own
    // word.
    ConcreteNodeList::iterator brace = node->children.end();
    --brace;
    --brace;
    ConcreteNode* lbrace = brace->get();

    size_t k = 0;
    impl->keyword = header[k++]->token;
    // The name is taken only from a word or a quoted string; a variable in this place becomes a
    // value instead.
    if (k < header.size() && (header[k]->type == CNT_WORD || header[k]->type == CNT_QUOTE) &&
        !mCompiler->isNameExcluded(impl->keyword, mCurrent)) {
        impl->name = header[k++]->token;
    }
    for (; k < header.size(); ++k) {
        ConcreteNode* h = header[k];
        if (h->type == CNT_COLON) {
            for (ConcreteNodeList::iterator b = h->children.begin(); b != h->children.end(); ++b)
                impl->bases.push_back((*b)->token);
            // The bases end the header: whatever stands between the colon and the brace is not
            // looked at.
            break;
        }
        if (h->type == CNT_LBRACE) break;
        if (h->type == CNT_VARIABLE) {
            VariableAccessAbstractNode* var = new VariableAccessAbstractNode(impl);
            var->file = h->file;
            var->line = h->line;
            var->name = h->token;
            impl->values.push_back(AbstractNodePtr(var));
        } else {
            AtomAbstractNode* atom = new AtomAbstractNode(impl);
            atom->file = h->file;
            atom->line = h->line;
            atom->value = h->token;
            impl->values.push_back(AbstractNodePtr(atom));
        }
    }

    // An unknown keyword is reported, but the object is still built with id 0, so errors inside
    // its body are found in the same run.
    if (!mCompiler->lookupWord(impl->keyword, &impl->id)) {
        impl->id = 0;
        mCompiler->addError(CE_UNEXPECTEDTOKEN, impl->file, static_cast<int>(impl->line),
                            "token class, " + impl->keyword + ", unrecognized.");
    }

    AbstractNode* saved = mCurrent;
    // Variables and children met in the body attach to this object; the previous value comes back
    // afterwards so that siblings do not end up inside it.
    mCurrent = impl;
    for (ConcreteNodeList::iterator i = lbrace->children.begin(); i != lbrace->children.end(); ++i) visit(i->get());
    mCurrent = saved;
    append(handle);
}

// ---------------------------------------------------------------------------
// Name exclusion

bool ScriptCompiler::isNameExcluded(const std::string& cls, AbstractNode* parent) {
    ProcessNameExclusionScriptCompilerEvent evt(cls, parent);
    bool excluded = false;
    // A listener that handles the event decides alone; the built-in rule below applies only when
    // it does not.
    if (_fireEvent(&evt, &excluded)) return excluded;

    const char* enclosing = nullptr;
    if (cls == "emitter" || cls == "affector")
        enclosing = "particle_system";
    else if (cls == "pass")
        enclosing = "compositor";
    else if (cls == "texture_source")
        enclosing = "texture_unit";
    if (!enclosing) return false;
    // The enclosing object may be several levels up, not just the direct parent. An "emitter" at
    // top level has a null parent, so the loop does not run and its next word is taken as a name.
    for (AbstractNode* p = parent; p && p->type == ANT_OBJECT; p = p->parent)
        if (static_cast<ObjectAbstractNode*>(p)->keyword == enclosing) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Variables

void ScriptCompiler::processVariables(AbstractNodeList& nodes) {
    AbstractNodeList::iterator i = nodes.begin();
    while (i != nodes.end()) {
        // Taken before the node is handled, because the current element may be erased. Nodes
        // spliced in stand before this position and are not visited again; the recursive call has
        // already dealt with them.
        AbstractNodeList::iterator next = i;
        ++next;
        AbstractNode* node = i->get();
        if (node->type == ANT_OBJECT) {
            ObjectAbstractNode* obj = static_cast<ObjectAbstractNode*>(node);
            // Variables in an abstract object stay unresolved. Its clones in derived objects are
            // resolved there, with the values those objects define.
            if (!obj->abstract) {
                processVariables(obj->children);
                processVariables(obj->values);
            }
        } else if (node->type == ANT_PROPERTY) {
            processVariables(static_cast<PropertyAbstractNode*>(node)->values);
        } else if (node->type == ANT_VARIABLE_ACCESS) {
            VariableAccessAbstractNode* var = static_cast<VariableAccessAbstractNode*>(node);
            // Starts at the nearest enclosing object, passing over a property in between. The
            // global table is asked only when the object lookup finds nothing.
            AbstractNode* scope = var->parent;
            while (scope && scope->type != ANT_OBJECT) scope = scope->parent;
            std::pair<bool, std::string> found(false, std::string());
            if (scope) found = static_cast<ObjectAbstractNode*>(scope)->getVariable(var->name);
            if (!found.first) {
                std::map<std::string, std::string>::const_iterator g = mEnv.find(var->name);
                if (g != mEnv.end()) found = std::make_pair(true, g->second);
            }
            // A variable whose value leads back to itself is reported as
            // undefined at the repeated use, so substitution always ends.
            // Values that name further variables are substituted by recursion,
            // so a long chain is cut off like a cycle.
            bool cycle = std::find(mVariablesUnderWay.begin(), mVariablesUnderWay.end(), var->name) !=
                         mVariablesUnderWay.end();
            bool tooDeep = mVariablesUnderWay.size() >= kMaxVariableDepth;
            if (!found.first || cycle || tooDeep) {
                addError(CE_UNDEFINEDVARIABLE, var->file, static_cast<int>(var->line),
                         cycle     ? "variable " + var->name + " refers to itself"
                         : tooDeep ? "variable " + var->name + " is reached through too many other variables"
                                   : std::string());
                // Only the access is removed; the property or object that held it stays, with one
                // value fewer.
                nodes.erase(i);
            } else if (mBudgetReported) {
                nodes.erase(i);  // the budget is spent: not even lexed again
            } else {
                // The stored value is plain text and is parsed anew at each use, so one variable
                // can stand for several nodes: "10 20" yields two atoms.
                ScriptLexer lexer;
                ScriptParser parser;
                ScriptTokenListPtr tokens = lexer.tokenize(found.second, var->file);
                if (tokens.isNull()) {
                    // The value holds an unterminated quote: it yields nothing.
                    addError(CE_STRINGEXPECTED, var->file, static_cast<int>(var->line),
                             "value of " + var->name + " ends inside a quoted string");
                    nodes.erase(i);
                } else {
                    // Charged by tokens, not nodes: a value of braces alone
                    // yields no nodes but still costs its lexing at each use.
                    AbstractNodeListPtr cst = convertToAST(parser.parseChunk(tokens));
                    // The extra one makes even an empty value cost something, so repeated uses of
                    // it still count against the budget.
                    if (!chargeNodes(tokens->size() + 1, *var)) {
                        nodes.erase(i);
                    } else {
                        // The new nodes were built without a parent. They need the access's parent
                        // before the recursion, because variables among them look for their scope
                        // through it.
                        for (AbstractNodeList::iterator j = cst->begin(); j != cst->end(); ++j)
                            (*j)->parent = var->parent;
                        // The name is on the list only while its own value is being substituted.
                        // Two separate uses of one variable are fine; a use inside its own value
                        // is a cycle.
                        mVariablesUnderWay.push_back(var->name);
                        processVariables(*cst);
                        mVariablesUnderWay.pop_back();
                        // splice moves the nodes in front of the access without copying them, and
                        // the access is then removed, so the replacement takes its exact place in
                        // the list.
                        nodes.splice(i, *cst);
                        nodes.erase(i);
                    }
                }
            }
        }
        i = next;
    }
}

// ---------------------------------------------------------------------------
// Imports

AbstractNodeListPtr ScriptCompiler::loadImportPath(const std::string& name) {
    // Null stands for three cases: no listener to supply the script, a listener that gives
    // nothing, and a script nested too deep, for which an error has been recorded.
    AbstractNodeListPtr retval;
    if (!mListener) return retval;
    ConcreteNodeListPtr nodes = mListener->importFile(this, name);
    if (nodes.isNull()) return retval;
    if (!checkNesting(*nodes, name)) return retval;
    return convertToAST(nodes);
}

// Works in two passes. The first loads each named script once, records which of its objects are
// wanted and removes the import node. The second puts the wanted objects into mImportTable, where
// processObjects looks for bases that the script itself does not have.
void ScriptCompiler::processImports(AbstractNodeList& nodes) {
    AbstractNodeList::iterator i = nodes.begin();
    while (i != nodes.end()) {
        if ((*i)->type != ANT_IMPORT) {
            ++i;
            continue;
        }
        ImportAbstractNode* import = static_cast<ImportAbstractNode*>(i->get());
        if (mImports.find(import->source) == mImports.end()) {
            // A script whose import is still under way (an import cycle), or
            // one nested too deep, contributes nothing: loading it again would
            // never end.
            if (mImportsUnderWay.count(import->source) == 0 && mImportsUnderWay.size() < kMaxImportDepth) {
                mImportsUnderWay.insert(import->source);
                AbstractNodeListPtr loaded = loadImportPath(import->source);
                if (!loaded.isNull() && !loaded->empty()) {
                    // The imported script is completed before anyone copies from it: its own
                    // imports first, since they fill the table its bases may come from, then its
                    // inheritance.
                    processImports(*loaded);
                    processObjects(*loaded, *loaded);
                    // A script that yields nothing is not stored, so another import of it asks the
                    // listener again.
                    if (!loaded->empty()) mImports.insert(std::make_pair(import->source, loaded));
                }
                mImportsUnderWay.erase(import->source);
            }
        }

        typedef std::multimap<std::string, std::string>::iterator ReqIter;
        std::pair<ReqIter, ReqIter> range = mImportRequests.equal_range(import->source);
        if (import->target == "*") {
            // "*" replaces the single requests for a script, and later single requests are then
            // not added. Importing "a", "b", "*" and "c" from one script leaves the one entry "*".
            mImportRequests.erase(range.first, range.second);
            mImportRequests.insert(std::make_pair(import->source, std::string("*")));
        } else if (range.first == range.second || range.first->second != "*") {
            mImportRequests.insert(std::make_pair(import->source, import->target));
        }
        i = nodes.erase(i);
    }

    // Every loaded script's requested objects, in source name order; a later
    // batch stands before an earlier one.
    for (std::map<std::string, AbstractNodeListPtr>::iterator it = mImports.begin(); it != mImports.end(); ++it) {
        typedef std::multimap<std::string, std::string>::iterator ReqIter;
        std::pair<ReqIter, ReqIter> range = mImportRequests.equal_range(it->first);
        if (range.first == range.second) continue;
        if (range.first->second == "*") {
            // The table holds the same nodes as mImports, not copies. indexByName keeps the last
            // object of a name, so one already in the table wins over a namesake put in front of
            // it here.
            mImportTable.insert(mImportTable.begin(), it->second->begin(), it->second->end());
        } else {
            // Indexed once per script: a script asked for many objects by
            // name would otherwise be searched whole for each of them.
            NameIndex index;
            indexByName(*it->second, &index);
            for (ReqIter r = range.first; r != range.second; ++r) {
                NameIndex::const_iterator found = index.find(r->second);
                // A requested name the script does not have is passed over here; an object that
                // uses it as a base gets its error in processObjects.
                if (found != index.end()) mImportTable.push_front(found->second);
            }
        }
    }
}

// The scan goes on after a match, so the last object of that name is returned, as indexByName
// would choose. No match gives an empty list, not null.
AbstractNodeListPtr ScriptCompiler::locateTarget(AbstractNodeList& nodes, const std::string& target) {
    AbstractNodeList::iterator iter = nodes.end();
    for (AbstractNodeList::iterator i = nodes.begin(); i != nodes.end(); ++i) {
        if ((*i)->type == ANT_OBJECT && static_cast<ObjectAbstractNode*>(i->get())->name == target) iter = i;
    }
    AbstractNodeListPtr newNodes(new AbstractNodeList());
    if (iter != nodes.end()) newNodes->push_back(*iter);
    return newNodes;
}

// ---------------------------------------------------------------------------
// Inheritance

void ScriptCompiler::processObjects(AbstractNodeList& nodes, const AbstractNodeList& top) {
    // Bases are found by the last object of their name, first in the script,
    // then in the import table; neither list changes while inheritance runs,
    // so both are indexed once instead of searched once per base.
    NameIndex script, imported;
    indexByName(top, &script);
    indexByName(mImportTable, &imported);
    processObjects(nodes, script, imported, 0);
}

// Assigning through operator[] lets a later object replace an earlier one of the same name. Only
// the given level is indexed, so a nested object cannot be found as a base.
void ScriptCompiler::indexByName(const AbstractNodeList& nodes, NameIndex* index) {
    for (AbstractNodeList::const_iterator i = nodes.begin(); i != nodes.end(); ++i)
        if ((*i)->type == ANT_OBJECT) (*index)[static_cast<ObjectAbstractNode*>(i->get())->name] = *i;
}

// Completes the objects of one level in list order, then descends. A base that stands before its
// derived object in the script is therefore already complete when it is copied.
void ScriptCompiler::processObjects(AbstractNodeList& nodes, const NameIndex& script, const NameIndex& imported,
                                    unsigned int depth) {
    for (AbstractNodeList::iterator i = nodes.begin(); i != nodes.end(); ++i) {
        if ((*i)->type != ANT_OBJECT) continue;
        ObjectAbstractNode* obj = static_cast<ObjectAbstractNode*>(i->get());
        if (depth > kMaxTreeDepth) {
            addError(CE_OBJECTALLOCATIONERROR, obj->file, static_cast<int>(obj->line),
                     "objects nested too deep to inherit");
            return;
        }
        // Bases are applied in the order they are written. A variable both define keeps the first
        // base's value, because overlayObject skips names already set; their properties are
        // collected one base after the other.
        for (std::vector<std::string>::const_iterator b = obj->bases.begin(); b != obj->bases.end(); ++b) {
            const AbstractNodePtr* base = nullptr;
            // An object in the script hides an imported one of the same name.
            NameIndex::const_iterator found = script.find(*b);
            if (found != script.end()) {
                base = &found->second;
            } else {
                found = imported.find(*b);
                if (found != imported.end()) base = &found->second;
            }
            if (!base) {
                addError(CE_OBJECTBASENOTFOUND, obj->file, static_cast<int>(obj->line),
                         "base object named \"" + *b + "\" not found in script definition");
            } else {
                overlayObject(*base, obj);
            }
        }
        // Runs after the overlay, so nested objects merged in from a base have their own bases
        // resolved as well.
        processObjects(obj->children, script, imported, depth + 1);
        // Inherited properties go before the object's own, so the own ones are applied later. With
        // "size 1" in the base and "size 2" in the derived object, applyChildren sets 1 and then
        // 2. The insertion waits until the recursion is over, and each nested object gets its own
        // overrides the same way.
        obj->children.insert(obj->children.begin(), obj->overrides.begin(), obj->overrides.end());
    }
}

// Merges a base into a derived object without changing the base. Variables the derived object
// lacks are copied, and other plain children are cloned into its overrides. Nested objects are
// paired in two passes, by name and then by position; a last pass merges the pairs recursively and
// clones the base objects left without a partner.
void ScriptCompiler::overlayObject(const AbstractNodePtr& source, ObjectAbstractNode* dest, unsigned int depth) {
    if (source->type != ANT_OBJECT || mBudgetReported) return;
    ObjectAbstractNode* src = static_cast<ObjectAbstractNode*>(source.get());
    // An object that inherits itself or an object enclosing it would copy
    // into the tree it is copying from: such a base contributes nothing.
    if (encloses(src, dest)) return;
    // Copies are charged to the compile's budget, and may not make the tree
    // deeper than the limit (the clone and free paths recurse per level).
    unsigned int height;
    size_t count;
    measureTree(src, kMaxTreeDepth, &height, &count);
    // The base's root merges into dest itself, so the sum is one more than the deepest level
    // reached: dest at depth 2 and a base of height 3 give 5, while the deepest copy lies at 4.
    if (depth > kMaxTreeDepth || depthOf(dest) + height > kMaxTreeDepth) {
        addError(CE_OBJECTALLOCATIONERROR, dest->file, static_cast<int>(dest->line),
                 "inheritance nests objects too deep");
        return;
    }
    // The name pass compares every nested object of the base with every one
    // of the derived object: that work is charged as well.
    size_t baseObjects = 0, destObjects = 0;
    // The comparison adds 0 or 1, which counts the nested objects without a branch.
    for (AbstractNodeList::const_iterator i = src->children.begin(); i != src->children.end(); ++i)
        baseObjects += (*i)->type == ANT_OBJECT;
    for (AbstractNodeList::const_iterator i = dest->children.begin(); i != dest->children.end(); ++i)
        destObjects += (*i)->type == ANT_OBJECT;
    // Sixteen comparisons cost as much as one node: 8 base objects against 32 derived ones add 16
    // to the node count. The charge comes before the first change to dest, so a refused overlay
    // leaves it as it was.
    if (!chargeNodes(count + baseObjects * destObjects / 16, *dest)) return;

    // Variables the derived object (or an object enclosing it) does not define.
    const std::map<std::string, std::string>& vars = src->getVariables();
    for (std::map<std::string, std::string>::const_iterator v = vars.begin(); v != vars.end(); ++v) {
        // getVariable also looks in the enclosing objects, so a value set further out in the
        // derived tree is not hidden by the base's.
        if (!dest->getVariable(v->first).first) dest->setVariable(v->first, v->second);
    }

    // Nested objects wait in the pending array; everything else is cloned
    // into the overrides.
    struct Pending {
        AbstractNodePtr base;
        bool hasPos;
        AbstractNodeList::iterator pos;
    };
    std::vector<Pending> overrides;
    for (AbstractNodeList::iterator i = src->children.begin(); i != src->children.end(); ++i) {
        if ((*i)->type == ANT_OBJECT) {
            Pending p;
            p.base = *i;
            p.hasPos = false;
            // A placeholder only; pos has a meaning once hasPos is true.
            p.pos = dest->children.end();
            overrides.push_back(p);
        } else {
            AbstractNodePtr clone((*i)->clone());
            clone->parent = dest;
            // Kept apart from dest->children so that the passes below see just what the derived
            // object had itself; processObjects puts the overrides in front later.
            dest->overrides.push_back(clone);
        }
    }

    // For each derived object, the index at which the position pass starts searching, and whether
    // the name pass gave it a partner.
    std::map<ObjectAbstractNode*, size_t> startIndex;
    std::map<ObjectAbstractNode*, bool> found;

    // Name pass.
    size_t maxIndex = 0;
    AbstractNodeList::iterator i = dest->children.begin();
    while (i != dest->children.end()) {
        if ((*i)->type != ANT_OBJECT) {
            ++i;
            continue;
        }
        ObjectAbstractNode* node = static_cast<ObjectAbstractNode*>(i->get());
        // An object starts its later search at the highest base index matched before it, which
        // keeps pairs in order. With base objects unnamed, "A", unnamed and derived "A", "X" of
        // one keyword, "A" takes index 1, so "X" searches from 1 and gets the third, not the
        // first.
        startIndex[node] = maxIndex;
        found[node] = false;
        bool wild = node->name.find('*') != std::string::npos;
        for (size_t j = 0; j < overrides.size(); ++j) {
            ObjectAbstractNode* temp = static_cast<ObjectAbstractNode*>(overrides[j].base.get());
            bool isWildcard =
                wild && (StringUtil::match(temp->name, node->name, true) || (node->name.size() == 1 && temp->name.empty()));
            // A pair needs the same keyword and a named derived object; unnamed ones are left for
            // the position pass.
            if (temp->keyword != node->keyword || node->name.empty() || !(temp->name == node->name || isWildcard))
                continue;
            // The base object already has a partner. The first claim stands and the later one is
            // only reported.
            if (overrides[j].hasPos) {
                addError(CE_DUPLICATEOVERRIDE, node->file, static_cast<int>(node->line));
            } else {
                if (isWildcard) {
                    unsigned int h;
                    size_t c;
                    measureTree(node, kMaxTreeDepth, &h, &c);
                    // Each clone is charged on its own, since one wildcard object can be copied
                    // once for every base object it matches.
                    if (!chargeNodes(c, *node)) break;
                    ObjectAbstractNode* clone = static_cast<ObjectAbstractNode*>(node->clone());
                    // The clone takes the base object's name and goes in before i, so the running
                    // loop does not visit it.
                    clone->name = temp->name;
                    overrides[j].pos = dest->children.insert(i, AbstractNodePtr(clone));
                } else {
                    overrides[j].pos = i;
                }
                overrides[j].hasPos = true;
                maxIndex = std::max(maxIndex, j);
                startIndex[node] = maxIndex;
                found[node] = true;
            }
            // An exact name is settled with its first hit, while a wildcard goes on to the
            // remaining base objects.
            if (!isWildcard) break;
        }
        if (wild) {
            // A wildcard object only stands for its clones.
            i = dest->children.erase(i);
        } else {
            ++i;
        }
    }

    // Position pass: unnamed base objects go to the first unmatched derived
    // object of their keyword.
    for (i = dest->children.begin(); i != dest->children.end(); ++i) {
        if ((*i)->type != ANT_OBJECT) continue;
        ObjectAbstractNode* node = static_cast<ObjectAbstractNode*>(i->get());
        std::map<ObjectAbstractNode*, bool>::iterator f = found.find(node);
        // Objects already paired by name take no part here.
        if (f != found.end() && f->second) continue;
        std::map<ObjectAbstractNode*, size_t>::iterator s = startIndex.find(node);
        size_t start = s == startIndex.end() ? 0 : s->second;
        for (size_t j = start; j < overrides.size(); ++j) {
            ObjectAbstractNode* temp = static_cast<ObjectAbstractNode*>(overrides[j].base.get());
            // Only an unnamed base object can be paired by position; a named one without a partner
            // is cloned in the merge pass.
            if (temp->name.empty() && temp->keyword == node->keyword && !overrides[j].hasPos) {
                overrides[j].pos = i;
                overrides[j].hasPos = true;
                break;
            }
        }
    }

    // Merge pass.
    AbstractNodeList::iterator insertPos = dest->children.begin();
    // Base objects without a partner are inserted right behind the last merged pair, which keeps
    // the base's order. With "A", "B", "C" in the base and "B" in the derived object, "A" goes
    // before "B" and "C" after it. The stored positions survive because inserting into a list does
    // not invalidate iterators.
    for (size_t j = 0; j < overrides.size(); ++j) {
        if (!overrides[j].hasPos) {
            AbstractNodePtr clone(overrides[j].base->clone());
            clone->parent = dest;
            dest->children.insert(insertPos, clone);
        } else {
            // The derived object stays the target, so its own content is kept and the base object
            // only fills in around it.
            overlayObject(overrides[j].base, static_cast<ObjectAbstractNode*>(overrides[j].pos->get()), depth + 1);
            insertPos = overrides[j].pos;
            ++insertPos;
        }
    }
}
