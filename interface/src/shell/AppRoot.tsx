import { Trans } from "@lingui/react/macro";
import { isNativeMode } from "../native/host";

/** The mounted root. The session gate and the workspace replace its body. */
export function AppRoot() {
  return (
    <main className="penwold-root" data-native={isNativeMode() ? "true" : "false"}>
      <h1>Penwold</h1>
      <p>
        <Trans>Write quietly.</Trans>
      </p>
    </main>
  );
}
