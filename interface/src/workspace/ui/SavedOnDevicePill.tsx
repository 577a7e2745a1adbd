// The top bar's "Saved on this device" pill: shown while work made offline
// waits on the device to be sent. The count is read at once, every four
// seconds, when the page comes back online and when the window gets focus.

import { useLingui } from "@lingui/react/macro";
import { useEffect, useState } from "react";
import type { DeviceStore } from "../device/deviceStore";

export const PENDING_POLL_MS = 4000;

export function SavedOnDevicePill({ device }: { device: DeviceStore | null | undefined }) {
  const { t } = useLingui();
  const [pending, setPending] = useState(0);
  useEffect(() => {
    if (!device) return;
    let live = true;
    const read = () =>
      void device.pendingCount().then((count) => {
        if (live && count.ok) setPending(count.value);
      });
    read();
    const timer = setInterval(read, PENDING_POLL_MS);
    window.addEventListener("online", read);
    window.addEventListener("focus", read);
    return () => {
      live = false;
      clearInterval(timer);
      window.removeEventListener("online", read);
      window.removeEventListener("focus", read);
    };
  }, [device]);
  if (!device || pending <= 0) return null;
  return (
    <span className="penwold-device-pill" role="status" title={t`Penwold keeps writing to this device and sends it up when the connection is back.`}>
      {t`Saved on this device`}
    </span>
  );
}
