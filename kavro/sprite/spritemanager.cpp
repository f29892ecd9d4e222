// The sprite registry: registration, lookup, the tick and removal.
#include "kavro/sprite/spritemanager.h"

#include "kavro/sprite/gamespriteops.h"
#include "kavro/sprite/spriteservices.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/spritemethods.h"
#include "kavro/world/worldservices.h"
#include "lib/hashtable.h"
#include "lib/ref.h"
#include "lib/vector.h"

namespace {

_sprite* as_sprite(_gamesprite* s) { return reinterpret_cast<_sprite*>(s); }
_object* as_object(_gamesprite* s) { return reinterpret_cast<_object*>(s); }

int instance_id(_gamesprite* s) {
    _spritemethods* m = sprite_methods(as_sprite(s));
    return m->getInstanceId ? m->getInstanceId(as_sprite(s)) : -1;
}

bool can_remove(_gamesprite* s) { return !GAMESPRITE_OPS.canRemove || GAMESPRITE_OPS.canRemove(s); }

}  // namespace

SpriteManager::SpriteManager()
    : spriteList_(vector_create()), destroyQueue_(vector_create()), idTable_(hashtable_create(100)) {}

SpriteManager::~SpriteManager() {
    // The sprites' links to one another are weak: cut them before the
    // registry's references go, so no leader or follower points at a freed
    // record.
    if (spriteList_ && GAMESPRITE_OPS.detach)
        for (int i = 0; i < vector_size(spriteList_); ++i)
            GAMESPRITE_OPS.detach(reinterpret_cast<_gamesprite*>(vector_get_noref(spriteList_, i)));
    if (idTable_)
        object_free(&idTable_->head);
    if (destroyQueue_)
        object_free(&destroyQueue_->head);
    if (spriteList_)
        object_free(&spriteList_->head);
}

SpriteManager* SpriteManager::getInstance() {
    return SPRITE_SERVICES.spriteManager ? SPRITE_SERVICES.spriteManager() : nullptr;
}

void SpriteManager::AddSprite(_gamesprite* sprite) {
    if (!sprite || !spriteList_ || !idTable_)
        return;
    // A sprite entered twice would be cycled twice a tick and stay listed
    // after its removal.
    if (vector_indexof(spriteList_, as_object(sprite)) < 0)
        vector_add(spriteList_, as_object(sprite));
    Ref<_integer> key(integer_create(instance_id(sprite)));
    if (key)
        hashtable_insert(idTable_, &key->head, as_object(sprite));
}

_gamesprite* SpriteManager::GetSprite(int instanceId) {
    Ref<_integer> key(integer_create(instanceId));
    if (!key || !idTable_)
        return nullptr;
    return reinterpret_cast<_gamesprite*>(hashtable_search(idTable_, &key->head));
}

void SpriteManager::RequestDestorySprite(_gamesprite* sprite) {
    if (sprite && destroyQueue_)
        vector_add(destroyQueue_, as_object(sprite));
}

void SpriteManager::DoDestorySprite(_gamesprite* sprite) {
    if (!sprite || !spriteList_)
        return;
    // The list may hold the last reference: keep the record until the end.
    Ref<_object> pinned(object_addref(as_object(sprite)));
    if (GAMESPRITE_OPS.detach)
        GAMESPRITE_OPS.detach(sprite);
    vector_remove_element(spriteList_, as_object(sprite));
    // Two sprites may share an instance id: the entry goes only when it is
    // this sprite's.
    Ref<_integer> key(integer_create(instance_id(sprite)));
    if (key && idTable_) {
        Ref<_object> registered(hashtable_search(idTable_, &key->head));
        if (registered.get() == as_object(sprite))
            hashtable_remove(idTable_, &key->head);
    }
    if (GAMESPRITE_OPS.hasCollisionObject && GAMESPRITE_OPS.hasCollisionObject(sprite)) {
        _GameWorld* world = WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr;
        if (world && world->view)
            GameView_refreshCollisionData(world->view);
    }
    if (GAMESPRITE_OPS.clearAnimates)
        GAMESPRITE_OPS.clearAnimates(sprite);
}

void SpriteManager::CheckAndRemoveSprite() {
    if (!destroyQueue_ || vector_size(destroyQueue_) == 0)
        return;
    Ref<_vector> waiting(vector_create());
    Ref<_vector> leaving(vector_create());
    if (!waiting || !leaving)
        return;
    for (int i = 0; i < vector_size(destroyQueue_); ++i) {
        auto* s = reinterpret_cast<_gamesprite*>(vector_get_noref(destroyQueue_, i));
        vector_add(can_remove(s) ? leaving.get() : waiting.get(), as_object(s));
    }
    // The queue is swapped before the removals so that a removal asking for
    // another deferred removal queues it for the next tick.
    object_free(&destroyQueue_->head);
    destroyQueue_ = waiting.release();
    for (int i = 0; i < vector_size(leaving.get()); ++i)
        DoDestorySprite(reinterpret_cast<_gamesprite*>(vector_get_noref(leaving.get(), i)));
}

void SpriteManager::Cycle() {
    CheckAndRemoveSprite();
    for (int i = 0; spriteList_ && i < vector_size(spriteList_); ++i) {
        // Held for its cycle: a script may remove it from inside.
        Ref<_object> sprite(vector_get(spriteList_, i));
        _sprite* s = reinterpret_cast<_sprite*>(sprite.get());
        if (s && sprite_methods(s)->cycle)
            sprite_methods(s)->cycle(s);
    }
}

void SpriteManager::Clear() {
    if (spriteList_ && GAMESPRITE_OPS.detach)
        for (int i = 0; i < vector_size(spriteList_); ++i)
            GAMESPRITE_OPS.detach(reinterpret_cast<_gamesprite*>(vector_get_noref(spriteList_, i)));
    if (idTable_)
        hashtable_clear(idTable_);
    if (spriteList_)
        vector_removeall(spriteList_);
    if (destroyQueue_)
        vector_removeall(destroyQueue_);
}

_vector* SpriteManager::GetSpriteList() {
    return spriteList_ ? reinterpret_cast<_vector*>(object_addref(&spriteList_->head)) : nullptr;
}

_integer* SpriteManager::GetSpriteKey(int instanceId) { return integer_create(instanceId); }
int SpriteManager::GetSpriteKeyId(_longger* key) { return key ? static_cast<int>(key->low) : 0; }
int SpriteManager::GetSpriteKeyType(_longger* key) { return key ? key->high : 0; }
