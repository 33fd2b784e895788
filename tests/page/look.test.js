"use strict";
// The look beyond the default colours (issue 11): states a user can tell
// apart, a focus ring that can be seen, the dark theme, and axe-core's rules
// on both screens in both themes.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { usePageSuite, expectStatus, screenshot } = require("./support/harness");
const { axeViolations } = require("./support/axe");

const env = usePageSuite();

// "rgb(r, g, b)" or "rgba(r, g, b, a)" to [r, g, b, a].
function parseColour(text) {
  const parts = text.match(/[\d.]+/g).map(Number);
  return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
}

function luminance([r, g, b]) {
  const channel = (v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

function contrast(a, b) {
  const [high, low] = [luminance(parseColour(a)), luminance(parseColour(b))].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
}

// The list screen with every list filled and two table rows.
function routeFullList() {
  env.fake.routeJson("GET", "/packages/filters", {
    os_options: ["linux", "windows"],
    distro_options: ["debian"],
    release_options: ["12"],
    package_options: ["hovar-core"],
  });
  env.fake.routeJson("GET", "/packages", {
    packages: [
      { version: "1.0.8", filename: "a.deb", checksum_filename: "a.deb.checksum", stored_path: "linux/a.deb" },
      { version: "1.0.9", filename: "b.deb", checksum_filename: "b.deb.checksum", stored_path: "linux/b.deb" },
    ],
  });
}

async function showFullList(page) {
  await page.click("#tabList");
  await page.selectOption("#listOs", "linux");
  await expectStatus(page, "Select a package to load package list.");
  await page.selectOption("#listDistro", "debian");
  await expectStatus(page, "Select a package to load package list.");
  await page.selectOption("#listRelease", "12");
  await expectStatus(page, "Select a package to load package list.");
  await page.selectOption("#listPackage", "hovar-core");
  await expectStatus(page, "Loaded 2 package records.");
}

for (const scheme of ["light", "dark"]) {
  test(`axe-core finds no violation on either screen in the ${scheme} theme`, async () => {
    routeFullList();
    const page = await env.openPage();
    await page.emulateMedia({ colorScheme: scheme });
    await expectStatus(page, "Ready");
    // A disabled field and a filled one beside the placeholders.
    await page.selectOption("#os", "windows");
    await page.fill("#package", "hovar-core");
    await page.setInputFiles("#packageFileInput", { name: "a.deb", mimeType: "", buffer: Buffer.from("x") });
    assert.deepEqual(await axeViolations(page), [], "upload screen");
    await screenshot(page, `upload-screen-${scheme}`);

    await showFullList(page);
    assert.deepEqual(await axeViolations(page), [], "list screen");
    await screenshot(page, `list-screen-${scheme}`);
  });
}

test("the dark theme follows the desktop's preference and leaves the light look alone", async () => {
  const page = await env.openPage();
  const look = () =>
    page.evaluate(() =>
      ["body", ".card", "#serverUrl", "#dropZone", "#status", "#tabList"].map((sel) => {
        const style = getComputedStyle(document.querySelector(sel));
        return [style.backgroundColor, style.color];
      }),
    );
  await page.emulateMedia({ colorScheme: "light" });
  const light = await look();
  assert.deepEqual(light[0], ["rgb(245, 247, 251)", "rgb(26, 26, 26)"]);
  await page.emulateMedia({ colorScheme: "dark" });
  const dark = await look();
  assert.ok(luminance(parseColour(dark[0][0])) < 0.02, `dark page background: ${dark[0][0]}`);
  assert.ok(luminance(parseColour(dark[1][0])) < 0.02, `dark card background: ${dark[1][0]}`);
  for (const [index, [background, text]] of dark.entries()) {
    assert.ok(contrast(background, text) >= 4.5, `dark pair ${index}: ${text} on ${background}`);
  }
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), "dark");
});

// Moves the focus with the keyboard through every control of the upload
// screen and returns, for each, its ring and what lies behind the ring.
async function focusRings(page) {
  const rings = [];
  await page.locator("h1").click();
  for (let i = 0; i < 12; i += 1) {
    await page.keyboard.press("Tab");
    const ring = await page.evaluate(() => {
      const element = document.activeElement;
      if (!element || element === document.body) {
        return null;
      }
      const style = getComputedStyle(element);
      // The ring lies outside the control, over the nearest painted ancestor.
      let behind = element.parentElement;
      while (behind && getComputedStyle(behind).backgroundColor === "rgba(0, 0, 0, 0)") {
        behind = behind.parentElement;
      }
      return {
        id: element.id,
        visible: element.matches(":focus-visible"),
        style: style.outlineStyle,
        width: parseFloat(style.outlineWidth),
        colour: style.outlineColor,
        behind: behind ? getComputedStyle(behind).backgroundColor : "rgb(255, 255, 255)",
      };
    });
    if (ring) {
      rings.push(ring);
    }
  }
  return rings;
}

for (const scheme of ["light", "dark"]) {
  test(`every control shows a focus ring of at least 3:1 in the ${scheme} theme`, async () => {
    const page = await env.openPage();
    await page.emulateMedia({ colorScheme: scheme });
    const rings = await focusRings(page);
    const ids = rings.map((r) => r.id);
    for (const id of ["tabUpload", "serverUrl", "saveServerUrl", "os", "distro", "version", "selectPackageBtn"]) {
      assert.ok(ids.includes(id), `${id} was not reached with Tab: ${ids.join(", ")}`);
    }
    for (const ring of rings) {
      assert.equal(ring.visible, true, `${ring.id} is not :focus-visible`);
      assert.equal(ring.style, "solid", `${ring.id} has no ring`);
      assert.ok(ring.width >= 2, `${ring.id}: ring ${ring.width}px`);
      const ratio = contrast(ring.colour, ring.behind);
      assert.ok(ratio >= 3, `${ring.id}: ring ${ring.colour} on ${ring.behind} is ${ratio.toFixed(2)}:1`);
    }
  });
}

test("disabled controls, placeholders and the selected tab each have a look of their own", async () => {
  const page = await env.openPage();
  const style = (selector, names, pseudo = null) =>
    page.evaluate(
      ([sel, props, pseudoElement]) => {
        const computed = getComputedStyle(document.querySelector(sel), pseudoElement);
        return Object.fromEntries(props.map((name) => [name, computed.getPropertyValue(name)]));
      },
      [selector, names, pseudo],
    );
  const buttonLook = ["background-color", "color", "cursor"];
  const enabledButton = await style("#uploadBtn", buttonLook);
  await page.evaluate(() => {
    document.getElementById("uploadBtn").disabled = true;
  });
  const disabledButton = await style("#uploadBtn", buttonLook);
  assert.notEqual(disabledButton["background-color"], enabledButton["background-color"]);
  assert.equal(disabledButton.cursor, "not-allowed");
  // Hovering a disabled button does not make it look active.
  await page.hover("#uploadBtn", { force: true });
  assert.deepEqual(await style("#uploadBtn", buttonLook), disabledButton);

  const fieldLook = ["background-color", "border-top-style", "color"];
  const enabledField = await style("#distro", fieldLook);
  await page.selectOption("#os", "windows");
  const disabledField = await style("#distro", fieldLook);
  assert.notEqual(disabledField["background-color"], enabledField["background-color"]);
  assert.notEqual(disabledField["border-top-style"], enabledField["border-top-style"]);
  assert.notEqual(
    (await style("#listDistro", ["background-color"]))["background-color"],
    (await style("#listPackage", ["background-color"]))["background-color"],
  );

  // The same texts, set apart from a typed value by their slant and colour;
  // Distro and Release show none while windows does not ask for them.
  await page.fill("#package", "typed value");
  const value = await style("#package", ["font-style", "color"]);
  const placeholder = await style("#version", ["font-style", "color"], "::placeholder");
  assert.equal(placeholder["font-style"], "italic");
  assert.equal(value["font-style"], "normal");
  assert.notEqual(placeholder.color, value.color);
  assert.deepEqual(
    await page.evaluate(() =>
      ["distro", "release", "package", "version"].map((id) => document.getElementById(id).placeholder),
    ),
    ["", "", "hovar-core", "1.0.8"],
  );
  assert.ok(contrast(placeholder.color, "rgb(255, 255, 255)") >= 4.5, "placeholder text must stay readable");

  // More than colour tells the selected tab.
  const tabLook = ["font-weight", "box-shadow"];
  const selected = await style("#tabUpload", tabLook);
  const other = await style("#tabList", tabLook);
  assert.notEqual(selected["font-weight"], other["font-weight"]);
  assert.notEqual(selected["box-shadow"], other["box-shadow"]);
});
