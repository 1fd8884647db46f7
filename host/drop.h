// Files dropped on the window: the drag scripts run in the page, the check of which drops bring
// the window forward, and the drop reader that turns the dropped paths into the drop payload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window_shell.h"

namespace zelvo::host {

inline constexpr std::uint64_t kRecordDropLimit = 2'097'152;  // 2 MiB
inline constexpr std::uint64_t kImageDropLimit = 26'214'400;  // 25 MiB

inline constexpr std::string_view kDropOneFile = "ファイルは１つずつ読み込んでください";
inline constexpr std::string_view kDropUnsupported =
    "対応する棋譜または画像ファイルをドロップしてください";
inline constexpr std::string_view kDropNotAFile = "棋譜ファイルを指定してください";
inline constexpr std::string_view kDropTooLarge = "棋譜は2MB、画像は25MB以内にしてください";

// The size limit for a dropped path by its extension (any letter case), nullopt when the
// extension is missing, not valid UTF-8, or not a record or image extension.
std::optional<std::uint64_t> drop_limit(std::string_view path);

// Enter and drop bring the window forward only for exactly one path with a supported extension.
bool drop_brings_forward(const std::vector<std::string>& paths);

// The script telling the page about a drag phase ("enter", "drop", "leave").
std::string drag_script(DragPhase phase);

// Reads a drop: every check and limit, then the payload JSON text with members in name order
// ({"bytes","name","x","y"} or {"error","x","y"}).
std::string read_drop(const std::vector<std::string>& paths, double x, double y);

// The script handing a drop payload to the page.
std::string drop_script(const std::string& payload_json);

}  // namespace zelvo::host
