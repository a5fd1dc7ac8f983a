// Record types that the page exchanges with the backend, all from its record
// registry (records.gen.ts, regenerated with `build/velquin-cli page-types
// ui/src/api`).
export * from "./records.gen";
