// Local identifiers stand for nodes made offline that the service has not
// created yet; the replay maps each to the service's id once it exists.

export const LOCAL_PREFIX = "local:";
export const LOCAL_MAP_LIMIT = 100;

export const isLocalId = (id: string | null | undefined): id is string => typeof id === "string" && id.startsWith(LOCAL_PREFIX);

export function newLocalId(): string {
  return `${LOCAL_PREFIX}${crypto.randomUUID()}`;
}

/** Local ids to the service's ids of the nodes the replays of this page created. */
export function createLocalToReal() {
  let map = new Map<string, string>();
  return {
    record(localId: string, realId: string) {
      if (map.size >= LOCAL_MAP_LIMIT) map = new Map();
      map.set(localId, realId);
    },
    realOf(localId: string): string | undefined {
      return map.get(localId);
    },
  };
}

export const localToReal = createLocalToReal();
