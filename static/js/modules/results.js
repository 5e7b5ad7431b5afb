// The five results of an execution as people read them, by their number
// (the JSON form of a result): the same words the server's pages show.

export const RESULT_LABELS = ["Not assessed", "Pass", "Partially successful", "Fail", "Not applicable"];
const BADGES = ["text-bg-secondary", "text-bg-success", "text-bg-warning", "text-bg-danger", "text-bg-secondary"];

// The label of a result number; any other value as it is.
export function resultLabel(n) {
  return RESULT_LABELS[n] ?? String(n);
}

// The badge class the pages give a result.
export function resultBadge(n) {
  return BADGES[n] ?? "text-bg-secondary";
}
