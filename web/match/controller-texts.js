// The texts the match controller shows in the pane's status line and log.
export const STARTING_MESSAGE =
  "対局用KataGoを起動しています。解析用とは別のエンジンを使用します。初回はチューニングに時間がかかる場合があります。";
export const RESUME_CHANGED = "中断後に局面が変わりました。「対局開始」で始め直してください。";
export const PLAY_CHANGED = "対局中に局面が変わりました。";
export const HUMAN_CHANGED = "局面が変更されました。";
export const LIMIT_MESSAGE = "2000手に達したため中断しました。";
export const TWO_PASSES = "２回連続のパスで終局しました。勝敗判定で死に石・セキを指定してください。";
export const FAILED_PREFIX = "対局を中断しました：";
export const CHECKING = "着手を確認しています…";
export const PAUSED = "中断しました。同じ局面から再開できます。";
export const ENDED = "対局を終了しました。棋譜を保存できます。";
export const RESIGNED = "投了により終局しました。";

export const colorWord = (color) => (color === "B" ? "黒" : "白");
