// Extra command-line arguments of an engine registration: the settings form keeps them as text,
// one argument per line, or several per line when the line starts with "-" (shell-like quoting).
// Published as RoveEngineArgs. No DOM access, so the module also loads in Node.

const UNCLOSED = "追加引数の引用符を閉じてください。";

/** One pair of enclosing double quotes removed when the whole text is quoted. */
function unquoted(text) {
  return text.length >= 2 && text.startsWith('"') && text.endsWith('"') ? text.slice(1, -1) : text;
}

/** Splits one option line at white space; quotes group and are dropped. Throws when one stays open. */
function splitOptionLine(line) {
  const out = [];
  let current = "";
  let started = false;
  let quote = "";
  for (const ch of line) {
    if (quote) {
      if (ch === quote) quote = "";
      else current += ch;
    } else if (ch === '"' || ch === "'") {
      quote = ch;
      started = true;
    } else if (/\s/u.test(ch)) {
      if (started) out.push(current);
      current = "";
      started = false;
    } else {
      current += ch;
      started = true;
    }
  }
  if (quote) throw new Error(UNCLOSED);
  if (started) out.push(current);
  return out;
}

/** Extra-arguments text → list of argument texts. */
export function parse(text) {
  const args = [];
  for (const raw of String(text ?? "").split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) continue;
    if (line.startsWith("-")) args.push(...splitOptionLine(line));
    else args.push(unquoted(line));
  }
  return args;
}

/**
 * List of arguments → the form's text, one argument per line. An argument that would read back
 * differently on a line of its own (empty, padded, an option holding spaces or quotes, a text that
 * is itself quoted) is written inside double quotes, which `parse` removes again.
 */
export function format(args) {
  return (Array.isArray(args) ? args : [])
    .map((value) => {
      const arg = String(value);
      const plain = arg !== "" && arg === arg.trim() && !/[\r\n]/.test(arg) &&
        !(arg.startsWith("-") && /[\s"']/u.test(arg)) && unquoted(arg) === arg;
      return plain ? arg : `"${arg}"`;
    })
    .join("\n");
}

export const RoveEngineArgs = Object.freeze({ parse, format });
