// Writers open documents in the hybrid view unless they chose another. The
// suites that type into the formatted surface start each writer on this
// device with the formatted view chosen, as a writer who switched once would
// be; a suite that wants the writer's default clears it.

export const WRITING_PREFERENCES_KEY = "penwold:writing-preferences:v1";

/** Page script: the formatted view chosen unless a preference is stored already. */
export const FORMATTED_FIRST_SCRIPT = `(() => {
  try {
    const key = ${JSON.stringify(WRITING_PREFERENCES_KEY)};
    if (window.localStorage.getItem(key) === null) {
      window.localStorage.setItem(key, JSON.stringify({ state: { editorViewMode: "formatted" }, version: 1 }));
    }
  } catch {}
})();`;
