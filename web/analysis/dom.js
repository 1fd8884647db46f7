// The small element builder of the analysis and engine panes.

/** An element with properties (or attributes, for names that are not properties) and children. */
export function el(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === "text") node.textContent = v;
    else if (k in node) node[k] = v;
    else node.setAttribute(k, v);
  }
  node.append(...children);
  return node;
}

/**
 * Sets a property (textContent, disabled, hidden, title, a dataset entry …) only when it differs:
 * controls redrawn on every engine report keep their nodes, so a press and its release on a button
 * land on the same element and the click is not lost.
 */
export function put(node, prop, value) {
  if (node && node[prop] !== value) node[prop] = value;
}

/** Sets an attribute only when it differs (see `put`). */
export function putAttribute(node, name, value) {
  if (node && node.getAttribute(name) !== value) node.setAttribute(name, value);
}
