// The message of a failure, shown to the user unchanged: an Error's message, the text a request was
// rejected with, or the value itself as text.

export function messageOf(error) {
  if (error instanceof Error) return error.message;
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}
