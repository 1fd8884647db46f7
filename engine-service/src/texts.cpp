/*
 * Supplies the English wording of every message the service falls back on when its options bring
 * no texts. The table is built once and shared, and callers look an entry up by its Text key
 * through say, with an optional detail for the entries that contain {}.
 */
#include "zelvo/engine/texts.hpp"

namespace zelvo::engine {

const std::shared_ptr<const Texts>& english_texts() {
  // A local static is initialised once even when several threads call at the same time. Numbers in
  // the wording are typed by hand and must follow the constants: 20,001 is kMaxCommands, 2,097,152
  // is kMaxSendBytes and 4,194,304 is kMaxStdoutLine. The replies bad_command, bad_command_count
  // and send_too_large also answer JSON queries.
  static const std::shared_ptr<const Texts> texts = std::make_shared<const Texts>(Texts{
      {Text::bad_action, "unknown action"},
      {Text::bad_session, "unknown session"},
      {Text::broken_lock, "the engine slot is unusable since an internal failure"},
      {Text::bad_request, "the request is not JSON, or nests deeper than 64 levels"},
      {Text::internal_error, "internal failure"},
      {Text::bad_command, "malformed GTP command line"},
      {Text::bad_command_count, "a send takes 1 to 20,001 command lines"},
      {Text::send_too_large, "the command lines take more than 2,097,152 bytes"},
      {Text::not_started, "no engine is running"},
      {Text::input_backlog_full, "the engine does not read its input (too many commands wait)"},
      {Text::cannot_start, "cannot start the engine: {}"},
      {Text::bad_engine_kind, "unknown engine kind"},
      {Text::exe_required, "no executable given"},
      {Text::model_required, "no model given"},
      {Text::exe_not_found, "executable not found: {}"},
      {Text::model_not_found, "model not found: {}"},
      {Text::config_not_found, "configuration file not found: {}"},
      {Text::config_not_utf8, "the configuration file is not UTF-8 text: {}"},
      {Text::bad_extra_args, "extra arguments must be at most 100 texts without NUL, LF or CR"},
      {Text::no_workdir, "working folder not found"},
      {Text::bad_file_kind, "the kind must be exe, model or config"},
      {Text::no_file_chooser, "cannot open a file chooser: there is none"},
      {Text::chooser_failed, "cannot open a file chooser: {}"},
      {Text::file_not_found, "file not found"},
      {Text::engine_exited, "the engine ended ({})"},
      {Text::line_too_long, "an output line is longer than 4,194,304 bytes"},
      {Text::stdout_not_utf8, "the engine's output is not UTF-8; the rest of it is not read"},
      {Text::stderr_not_utf8, "the engine's log is not UTF-8; the rest of it is not read"},
      {Text::system_error, "{}"},
  });
  return texts;
}

}  // namespace zelvo::engine
