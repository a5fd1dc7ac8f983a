// Record types that the page exchanges with the backend. Those the backend
// declares come from its record registry (records.gen.ts, regenerated with
// `build/velquin-cli page-types ui/src/api`); only the answers the backend
// writes by hand, without a declared record, are declared here.
export * from "./records.gen";

/** The answer of `media_server_info` while the media server runs. */
export interface MediaServerInfo {
  port: number;
  token: string;
}
