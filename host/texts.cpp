/*
 * Holds the Japanese wording for the codes that the engine service and the LAN server report. Each
 * function builds its table on the first call and returns the same shared pointer from then on, so
 * all callers share one immutable table. The two tables are keyed by separate enums, and the
 * wording for a bad command and a bad command count stands in both, so a change to one has to be
 * repeated in the other.
 */
#include "texts.h"

namespace zelvo::host {

const std::shared_ptr<const engine::Texts>& engine_texts() {
  using engine::Text;
  // Initialisation of a local static is thread-safe, so the first calls may come from several
  // threads at once. Entries with {} leave room for a detail such as a path, which callers pass
  // along with the code; system_error consists of the detail alone.
  static const std::shared_ptr<const engine::Texts> texts =
      std::make_shared<const engine::Texts>(engine::Texts{
          {Text::bad_action, "操作が不正です"},
          {Text::bad_session, "対局セッションが不正です"},
          {Text::broken_lock, "エンジンの状態を取得できません"},
          {Text::bad_request, "リクエストが不正です"},
          {Text::internal_error, "内部エラーが発生しました"},
          {Text::bad_command, "GTP命令が不正です"},
          {Text::bad_command_count, "GTP命令数が不正です"},
          {Text::send_too_large, "リクエストが大きすぎます"},
          {Text::not_started, "エンジンを起動してください"},
          {Text::input_backlog_full,
           "エンジンが入力を読み取っていません（未送信の命令が多すぎます）"},
          {Text::cannot_start, "エンジンを起動できません：{}"},
          {Text::bad_engine_kind, "エンジンの種類が不正です"},
          {Text::exe_required, "実行ファイルを指定してください"},
          {Text::model_required, "モデルを指定してください"},
          {Text::exe_not_found, "実行ファイルが見つかりません：{}"},
          {Text::model_not_found, "モデルが見つかりません：{}"},
          {Text::config_not_found, "設定ファイルが見つかりません：{}"},
          {Text::config_not_utf8, "設定ファイルがUTF-8の文字列ではありません：{}"},
          {Text::bad_extra_args, "追加引数が不正です"},
          {Text::no_workdir, "作業フォルダーが見つかりません"},
          {Text::bad_file_kind, "ファイルの種類が不正です"},
          {Text::no_file_chooser, "選択窓を開けません：ファイル選択窓がありません"},
          {Text::chooser_failed, "選択窓を開けません：{}"},
          {Text::file_not_found, "ファイルが見つかりません"},
          {Text::engine_exited, "エンジンが終了しました（{}）"},
          {Text::line_too_long, "解析応答が長すぎます"},
          {Text::stdout_not_utf8, "エンジンの出力がUTF-8ではないため、以後の解析応答を読みません"},
          {Text::stderr_not_utf8, "エンジンのログ出力がUTF-8ではないため、以後のログを読みません"},
          {Text::system_error, "{}"},
      });
  return texts;
}

const std::shared_ptr<const lan::Texts>& lan_texts() {
  using lan::Text;
  // Built separately from the engine table, so using one does not construct the other. The entries
  // here have no {} and are complete sentences without a detail.
  static const std::shared_ptr<const lan::Texts> texts =
      std::make_shared<const lan::Texts>(lan::Texts{
          {Text::no_address, "PCのIPv4アドレスを入力してください"},
          {Text::not_private, "自宅LAN内のIPv4アドレスを指定してください"},
          {Text::bad_client_id, "接続IDが不正です"},
          {Text::other_client, "別の端末が接続中です。切断後に接続してください。"},
          {Text::too_large, "要求が大きすぎます"},
          {Text::too_deep, "要求の入れ子が深すぎます"},
          {Text::not_from_phone, "スマホからはこの操作を実行できません"},
          {Text::already_connected, "接続済みです"},
          {Text::bad_command_count, "GTP命令数が不正です"},
          {Text::bad_command, "GTP命令が不正です"},
          {Text::command_not_allowed, "許可されていないGTP命令です"},
          {Text::bad_board_size, "盤サイズが不正です"},
      });
  return texts;
}

}  // namespace zelvo::host
