import { render } from "@testing-library/react";
import { Icon, ICON_NAMES } from "./Icon";

test("every icon draws strokes in the current colour and stays hidden from assistive technology", () => {
  expect(ICON_NAMES).toHaveLength(23);
  for (const name of ICON_NAMES) {
    const { container, unmount } = render(<Icon name={name} className="icon-spin" />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("class"), name).toBe("ui-icon icon-spin");
    expect(svg.getAttribute("aria-hidden"), name).toBe("true");
    expect(svg.getAttribute("fill"), name).toBe("none");
    expect(svg.getAttribute("stroke"), name).toBe("currentColor");
    expect(svg.getAttribute("viewBox"), name).toBe("0 0 24 24");
    expect(svg.children.length, name).toBeGreaterThan(0);
    unmount();
  }
  const { container } = render(<Icon name="lock" />);
  expect(container.querySelector("svg")!.getAttribute("class")).toBe("ui-icon");
});
