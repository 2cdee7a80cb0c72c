// Building the page's elements. Text from files and the server only ever becomes text nodes: no
// markup is ever parsed from data.

// An element with properties (className, type, href, title, ...; dataset as an object) and children:
// strings become text nodes, null and false are left out.
export function el(tag, props = {}, ...children) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === "dataset") {
      Object.assign(element.dataset, value);
    } else {
      element[key] = value;
    }
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) {
      continue;
    }
    element.append(typeof child === "string" ? document.createTextNode(child) : child);
  }
  return element;
}

// Replaces every child of parent with the given ones.
export function replaceChildren(parent, ...children) {
  parent.replaceChildren(...children.flat().filter((child) => child !== null && child !== false));
}
