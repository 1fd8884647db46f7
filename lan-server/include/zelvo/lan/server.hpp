// LAN access server: serves the UI documents and one engine slot of its own to one phone on the
// home network, at http://ADDRESS:47832, guarded by a secret token that travels in the share URL's
// fragment and comes back in the "X-Rove-Token" header of every engine request.
//
// Usage (the desktop host's `mobile_share`):
//   auto started = zelvo::lan::LanServer::start(ip_text, registration, fallback_config);
//   if (auto* msg = std::get_if<std::string>(&started)) fail(*msg);
//   auto server = std::move(std::get<std::unique_ptr<zelvo::lan::LanServer>>(started));
//   reply({{"url", server->share_url()}});
//   ...
//   server->stop();  // sets the stop flag, then waits for the server thread (≤ one receive wait
//                    // plus the request in progress); the destructor does the same
//
// One server thread answers every request one after another, in arrival order; it owns the
// phone's engine slot and checks the lifetime, the idle limit and the analysis watchdog at least
// once per receive wait, with or without traffic.
//
// Texts: what the server says (its refusals, and through its engine service the engine's
// messages) comes from the tables in its options, by code (zelvo/lan/texts.hpp,
// zelvo/engine/texts.hpp); the host hands it its Japanese tables.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "zelvo/engine/texts.hpp"
#include "zelvo/lan/texts.hpp"

namespace zelvo::lan {

inline constexpr std::uint16_t kPort = 47832;

// Dotted-decimal IPv4 ("192.168.1.10"): four numbers 0-255 of one to three digits, no leading
// zeros, nothing else. nullopt for anything else, the empty text included.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text);

// 10/8, 172.16/12, 192.168/16 and the loopback 127/8.
bool is_home_address(const std::array<std::uint8_t, 4>& address);

// 64 lowercase hexadecimal digits from 32 bytes of the kernel's secure random source.
std::string make_share_token();

class LanServer {
 public:
  // Limits of the server loop. The defaults are the product's; tests shorten them.
  struct Options {
    std::uint16_t port = kPort;  // 0: any free port (tests); the share URL names the real one
    std::chrono::milliseconds receive_wait{150};
    std::chrono::seconds lifetime{28799};  // the loop ends once whole seconds elapsed exceed this
    std::chrono::milliseconds idle_limit{45000};      // active client silent for longer: released
    std::chrono::milliseconds watchdog_limit{65000};  // kata-analyze running longer: stopped
    // A connection must send its whole request (and take its whole answer) within this time;
    // between requests it may stay idle as long.
    std::chrono::milliseconds request_deadline{10000};
    // Connections at once. When all are taken, a new one closes the connection that has waited
    // longest for its request head, one of a phone that proved its token last.
    unsigned max_connections = 512;
    std::shared_ptr<const Texts> texts;                 // null: lan::english_texts()
    std::shared_ptr<const engine::Texts> engine_texts;  // null: engine::english_texts()
    // KataGo's logs under the fallback configuration (engine::redirect_fallback_logs); empty:
    // where that configuration says.
    std::filesystem::path engine_logs = {};
  };

  // Checks the address, listens on exactly that address and port, makes a new token and starts
  // the server thread. On failure nothing is left running and the message is returned:
  // no_address, not_private, or the system's text for a failed bind or listen.
  // `registration` is the engine registration used for every phone "start"; `fallback_config` is
  // the fallback configuration path of the phone's engine slot.
  static std::variant<std::unique_ptr<LanServer>, std::string> start(
      std::string_view address, nlohmann::json registration, std::filesystem::path fallback_config);
  static std::variant<std::unique_ptr<LanServer>, std::string> start(
      std::string_view address, nlohmann::json registration, std::filesystem::path fallback_config,
      const Options& options);

  ~LanServer();
  LanServer(const LanServer&) = delete;
  LanServer& operator=(const LanServer&) = delete;

  // "http://ADDRESS:PORT/#token=TOKEN".
  const std::string& share_url() const { return share_url_; }

  // Asks the server thread to end and waits for it. Safe to call more than once.
  void stop();

  // False once the server thread has left its loop (after stop() or when the lifetime ran out).
  bool running() const { return running_.load(); }

  struct Loop;  // the server thread's state

 private:
  LanServer() = default;

  std::string share_url_;
  std::shared_ptr<std::atomic<bool>> stop_flag_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

}  // namespace zelvo::lan
