// Whether the sample world's whole scene stands, as a player sees it once the
// town has loaded: the map, the role in its body and helm, the NPC in its
// animation set, the mini map with its picture and the HUD item on the panel.
#pragma once

#include "framework/gamemain.h"
#include "game/hud/gamepanel.h"
#include "game/hud/minimap.h"
#include "game/world/gameworldex.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/gamesprite.h"
#include "kavro/sprite/sprite.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/world/GameWorld.h"
#include "lib/ref.h"
#include "lib/string.h"
#include "tools/sampleworld.h"

namespace kavro_test {

inline bool sampleworld_sprite_shown(_gamesprite* sprite, const char* layer) {
    if (!sprite)
        return false;
    Ref<_wstring> name(string_create4(layer));
    Ref<_animateplayer> player(sprite_get_animate_player(&sprite->base, name.get()));
    return player && animateplayer_is_shown(player.get());
}

inline bool sampleworld_scene_ready() {
    _GameWorld* world = GameMain::getWorldNR();
    GameMain* game = GameMain::getInstance();
    if (!world || !world->map || !game)
        return false;
    _gamesprite* role = game->getRoleNR();
    if (!sampleworld_sprite_shown(role, "body"))
        return false;
    {
        Ref<_wstring> body(string_create4("body")), helm(string_create4("helm"));
        Ref<_animateplayer> player(sprite_get_animate_player(&role->base, body.get()));
        if (!player || !animateplayer_is_equiped(player.get(), helm.get()))
            return false;
    }
    SpriteManager* registry = GameMain::getSpriteManagerNR();
    Ref<_gamesprite> npc(registry ? registry->GetSprite(fixtures::sampleworld::kNpcId) : nullptr);
    if (!sampleworld_sprite_shown(npc.get(), "body"))
        return false;
    _MiniMap* mini = MiniMap_of_world();
    if (!mini || !mini->picture)
        return false;
    GamePanel* panel = gamepanel_of_world();
    GamePanelItem* hud = panel ? panel->getItem(1) : nullptr;
    if (!hud)
        return false;
    object_free(hud->asObject());
    return true;
}

}  // namespace kavro_test
