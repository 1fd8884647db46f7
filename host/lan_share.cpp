/*
 * Fits the LAN server to the ShareServer interface the host state holds. Each call of the starter
 * gathers the texts and the engine log folder, starts a server and returns either a wrapper that
 * owns it or the refusal message. shut_down later calls stop through that wrapper, then destroys
 * it.
 */
#include "lan_share.h"

#include <zelvo/lan/server.hpp>

#include "data_folder.h"
#include "texts.h"

namespace zelvo::host {
namespace {

class LanShare final : public ShareServer {
 public:
  explicit LanShare(std::unique_ptr<lan::LanServer> server) : server_(std::move(server)) {}
  std::string url() const override { return server_->share_url(); }
  void stop() override { server_->stop(); }

 private:
  std::unique_ptr<lan::LanServer> server_;
};

}  // namespace

ShareStarter lan_share_starter() {
  return [](const std::string& ip, int port, const nlohmann::json& config,
            const std::filesystem::path& fallback_config)
             -> std::variant<std::unique_ptr<ShareServer>, std::string> {
    lan::LanServer::Options options;
    options.port = static_cast<std::uint16_t>(port);
    options.texts = lan_texts();
    options.engine_texts = engine_texts();
    options.engine_logs = engine_log_folder();
    auto started = lan::LanServer::start(ip, config, fallback_config, options);
    // A string means the start was refused; returning here leaves std::get below with the server.
    if (auto* message = std::get_if<std::string>(&started)) return std::move(*message);
    return std::make_unique<LanShare>(
        std::move(std::get<std::unique_ptr<lan::LanServer>>(started)));
  };
}

}  // namespace zelvo::host
