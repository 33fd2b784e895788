"use strict";
// The real window follows the desktop's dark preference (issue 11, item 7):
// through GTK's own settings, which WebKitGTK reads, and through the XDG
// settings portal, which the shell reads for it.
const { describe, test } = require("node:test");
const assert = require("node:assert/strict");
const { startSessionBus, startFakePortal, withWindow, waitFor } = require("./fixtures");

const LOOK =
  'return { dark: matchMedia("(prefers-color-scheme: dark)").matches, body: getComputedStyle(document.body).backgroundColor };';

const LIGHT_BODY = "rgb(245, 247, 251)";

const waitForLook = (session, dark) =>
  waitFor(`the page to turn ${dark ? "dark" : "light"}`, async () => {
    const look = await session.script(LOOK);
    return look.dark === dark && (look.body === LIGHT_BODY) === !dark ? look : false;
  });

describe("the window's theme follows the desktop", () => {
  test("a dark GTK theme gives the page its dark look", async () => {
    await withWindow({ GTK_THEME: "Adwaita:dark" }, async (session) => {
      const look = await waitForLook(session, true);
      assert.notEqual(look.body, LIGHT_BODY);
    });
  });

  test("a desktop whose settings portal prefers dark gives the dark look, and a change to light follows", async () => {
    const bus = await startSessionBus();
    const portal = await startFakePortal(bus.address, 1);
    try {
      await withWindow({ DBUS_SESSION_BUS_ADDRESS: bus.address, GTK_THEME: "" }, async (session) => {
        await waitForLook(session, true);
        await portal.change(2);
        await waitForLook(session, false);
        await portal.change(1);
        await waitForLook(session, true);
      });
    } finally {
      await portal.stop();
      await bus.stop();
    }
  });

  test("a desktop that goes from dark back to no preference gives the default look back", async () => {
    const bus = await startSessionBus();
    const portal = await startFakePortal(bus.address, 1);
    try {
      await withWindow({ DBUS_SESSION_BUS_ADDRESS: bus.address, GTK_THEME: "" }, async (session) => {
        await waitForLook(session, true);
        await portal.change(0);
        await waitForLook(session, false);
      });
    } finally {
      await portal.stop();
      await bus.stop();
    }
  });

  test("with no preference the page keeps its light look", async () => {
    const bus = await startSessionBus();
    const portal = await startFakePortal(bus.address, 0);
    try {
      await withWindow({ DBUS_SESSION_BUS_ADDRESS: bus.address }, async (session) => {
        const look = await session.script(LOOK);
        assert.deepEqual(look, { dark: false, body: LIGHT_BODY });
      });
    } finally {
      await portal.stop();
      await bus.stop();
    }
  });
});
