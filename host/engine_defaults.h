// The registration of the KataGo build shipped in "engines/eigen" beside the program: the reply of
// the engine_call action "defaults". Computed afresh on every request.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace zelvo::host {

inline constexpr std::string_view kEngineFolder = "engines/eigen";
inline constexpr std::string_view kEngineName = "KataGo Eigen（CPU）";
inline constexpr std::string_view kNoProgramFolder = "実行場所を取得できません";

// The running program's file (/proc/self/exe), or the system's message text.
std::variant<std::filesystem::path, std::string> program_path();

// {"config","exe","missing","model","name","ships"} for the engine folder beside `program`, or a
// message. "ships" tells the page to offer the engine and report its missing files at start-up:
// true when the build's package holds an engine (`ships_engine`) or an executable has been put in
// the folder; a build without one and an empty folder stay quiet.
std::variant<nlohmann::json, std::string> engine_defaults(const std::filesystem::path& program,
                                                          bool ships_engine);

}  // namespace zelvo::host
