#pragma once

#include <unordered_set>
#include <vector>

// Use counting of the textures a root's frames draw (the canvas keeps them
// as opaque Texture::SharedData pointers): when a frame has been recorded
// each texture it drew gains a use and the previous frame's lose theirs, so a
// texture keeps its GPU data while the root's last recorded frame draws it,
// even when its item died meanwhile.
class TextureFrameUses {
public:
    // last: the root's textures of its previous frame (one use each), given
    // the new frame's; drawn: the new frame's set.
    static void frameRecorded(std::vector<const void*>& last, const std::unordered_set<const void*>& drawn);
    // Drops the uses of last (the root goes away) and empties it.
    static void release(std::vector<const void*>& last);
};
