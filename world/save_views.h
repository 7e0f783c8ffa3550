// Map views in saved games: the stored image of one view (a 136-byte header, then per cell a
// 12-byte record and the shape keys of its drawn layers), written and read back. The views are the
// last section of a save file: the space map's view, then every planet's in planet order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "world/byte_io.h"

struct tactical_map;
struct ShapeFile;
struct ShapeStage;

constexpr size_t VIEW_HEADER_SIZE = 136;
constexpr size_t VIEW_CELL_RECORD_SIZE = 12;

// Reported when a saved game is refused because a part of it is damaged or out of range (the same
// code as a save file that does not open).
constexpr int SAVE_DAMAGED_CODE = 664;

// The key a save writes for a picture file a view names: its entry in the save's shape table.
using ShapeKeyOf = std::function<int32_t(const ShapeFile*)>;

// Writes the view's header and cells; shape references become `key_of`'s keys (by default the
// shape cache's). Without `with_selection` the view is written as clear_selected_cell leaves it (no
// selection, and its cell not marked as selected) and out of the movement colours that show a
// selected unit's reach. An overlay is written at the frame and cycle phase play set it to, not where
// the map's animation has moved it since.
void write_map_view(ByteWriter& w, const tactical_map& view, bool with_selection = true, const ShapeKeyOf& key_of = {});
// Calls `visit` with each picture file the view names where write_map_view writes a key (null ones
// included).
void list_map_view_shapes(const tactical_map& view, const std::function<void(const ShapeFile*)>& visit);

// Reads one stored view for a map of columns x rows hexes. Every field is checked (the size
// against the map's, the geometry, the scroll position and the selection within the view, the
// view flags, the terrain codes); null, after a report, when a check fails or the image ends.
// Shape keys are bound again through the save file's shape table (lookup_saved_shape). A key whose
// table entry names a file that does not load is reported (737..743) and leaves the layer without a
// shape; a key the table does not hold, or a frame beyond its shape's frames, is damage: reported
// with the layer's code, and the view is refused (null). The caller owns the view (free_map_view).
tactical_map* read_map_view(ByteReader& r, int columns, int rows);

// The two halves of read_map_view, for the loader, which binds shapes through the game's staged
// shape table (shell/shapes.h) once the whole file is read, so that a refused game leaves the shape
// cache as it was. Until it is bound, the view's shape fields hold the stored keys and must not be
// drawn or saved.
tactical_map* read_map_view_unbound(ByteReader& r, int columns, int rows);
// False, with the reason in `why`, when the view names a shape key or a frame that the file cannot
// hold; the view is then only fit to be freed.
bool bind_map_view_shapes(tactical_map* view, const ShapeStage& stage, std::string& why);
