// The registry of live game sprites: one reference to each, lookup by
// instance id, every sprite's cycle slot once a tick, and deferred removal
// that waits until a sprite's animations and flying texts have finished.
// The game main object creates and owns the one registry; the world's tick
// runs Cycle and the map view reads the list. Loop thread only.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _vector;
struct _hashtable;
struct _integer;
struct _longger;
struct _gamesprite;

class SpriteManager : public BaseObject {
public:
    SpriteManager();
    ~SpriteManager() override;

    // The game main object's registry (lent), or null.
    static SpriteManager* getInstance();

    void AddSprite(_gamesprite* sprite);
    // New reference, or null.
    _gamesprite* GetSprite(int instanceId);
    void RequestDestorySprite(_gamesprite* sprite);
    void DoDestorySprite(_gamesprite* sprite);
    void Cycle();
    void CheckAndRemoveSprite();
    void Clear();

    _vector* GetSpriteList();  // new reference
    static _integer* GetSpriteKey(int instanceId);
    static int GetSpriteKeyId(_longger* key);
    static int GetSpriteKeyType(_longger* key);

    // Borrowed, for the map view.
    _vector* spriteList() const { return spriteList_; }
    _vector* destroyQueue() const { return destroyQueue_; }

private:
    _vector* spriteList_;
    _vector* destroyQueue_;
    _hashtable* idTable_;
};
