// Texts that name the system's own places and files, in the form of the platform the desktop host
// was built for (`zelvoHost.platform`); pages outside the desktop window get the Linux form.
import { desktopHost } from "../formats/save.js";

const TEXTS = {
  windows: {
    lanAddress: "このPCの「設定 → ネットワークとインターネット」の接続プロパティでIPv4を確認できます。",
    engineFiles: "エンジンのフォルダーにDLLを置いたまま、実行ファイルとモデルのパスを指定してください。",
    phoneMatch: "対局はWindows版またはPCのローカル起動で利用してください。",
  },
  linux: {
    lanAddress: "このPCのIPv4アドレスは「設定 → ネットワーク」の接続の詳細、または端末の hostname -I で確認できます。",
    engineFiles: "実行ファイルとモデルのパスを指定してください。KataGoが使うライブラリー（libzip、GPU版はCUDAやOpenCL）はシステムのパッケージで入れておいてください。",
    phoneMatch: "対局はPCで起動したZelvoのウィンドウで利用してください。",
  },
};

/** "windows" or "linux". */
export function platform() {
  return desktopHost()?.platform === "windows" ? "windows" : "linux";
}

/** The text `key` ("lanAddress", "engineFiles", "phoneMatch") of this platform. */
export function platformText(key) {
  return TEXTS[platform()][key];
}
