// Promise wrappers over the IndexedDB request and transaction events.

export function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error("IndexedDB request failed"));
  });
}

export function transactionDone(tx: IDBTransaction): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error("IndexedDB transaction failed"));
    tx.onabort = () => reject(tx.error ?? new Error("IndexedDB transaction aborted"));
  });
}

export function hasIndexedDb(): boolean {
  return typeof indexedDB !== "undefined" && indexedDB !== null;
}

/**
 * Opens a database, racing the open against a timer. A database that opens after the timer
 * fired is closed again, so a late success cannot hold a connection nobody uses.
 */
export function openWithTimeout(
  name: string,
  version: number | undefined,
  upgrade: (db: IDBDatabase, tx: IDBTransaction | null) => void,
  timeoutMs: number,
): Promise<IDBDatabase> {
  return new Promise<IDBDatabase>((resolve, reject) => {
    let settled = false;
    const timer = setTimeout(() => {
      if (settled) return;
      settled = true;
      reject(new Error(`IndexedDB initialization timeout (${timeoutMs / 1000}s)`));
    }, timeoutMs);
    let req: IDBOpenDBRequest;
    try {
      req = version === undefined ? indexedDB.open(name) : indexedDB.open(name, version);
    } catch (e) {
      clearTimeout(timer);
      settled = true;
      reject(e);
      return;
    }
    req.onupgradeneeded = () => upgrade(req.result, req.transaction);
    req.onsuccess = () => {
      const db = req.result;
      if (settled) {
        db.close();
        return;
      }
      settled = true;
      clearTimeout(timer);
      resolve(db);
    };
    req.onerror = () => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      reject(req.error ?? new Error(`cannot open ${name}`));
    };
    req.onblocked = () => console.warn(`[idb] opening ${name} is blocked by another connection`);
  });
}

/**
 * Races an opening against a timer; a database that opens after the timer fired is closed.
 */
export function openWithin(open: Promise<IDBDatabase>, timeoutMs: number): Promise<IDBDatabase> {
  return new Promise<IDBDatabase>((resolve, reject) => {
    let late = false;
    const timer = setTimeout(() => {
      late = true;
      reject(new Error(`IndexedDB initialization timeout (${timeoutMs / 1000}s)`));
    }, timeoutMs);
    open.then(
      (db) => {
        clearTimeout(timer);
        if (late) db.close();
        else resolve(db);
      },
      (e: unknown) => {
        clearTimeout(timer);
        if (!late) reject(e);
      },
    );
  });
}

/**
 * One store's lazily opened connection: at most one open in flight, the connection dropped
 * when another page upgrades the database, `failed` set once opening failed.
 */
export class DatabaseConnection {
  db: IDBDatabase | null = null;
  failed = false;
  opening: Promise<void> | null = null;

  /** Takes over an open in progress; `failureText` starts the log line when it fails. */
  adopt(open: Promise<IDBDatabase>, failureText: string): Promise<void> {
    const opening = open.then(
      (db) => {
        db.onversionchange = () => {
          db.close();
          if (this.db === db) this.db = null;
        };
        this.db = db;
      },
      (e: unknown) => {
        console.error(failureText, e);
        this.failed = true;
      },
    );
    this.opening = opening;
    void opening.finally(() => {
      if (this.opening === opening) this.opening = null;
    });
    return opening;
  }
}

/** Base of the stores: their connection and the accessors their methods read. */
export abstract class ConnectedStore {
  protected readonly connection = new DatabaseConnection();
  protected get db(): IDBDatabase | null {
    return this.connection.db;
  }
  protected set db(db: IDBDatabase | null) {
    this.connection.db = db;
  }
  protected get opening(): Promise<void> | null {
    return this.connection.opening;
  }
  protected get failed(): boolean {
    return this.connection.failed;
  }
}
