"use strict";
// axe-core's rules on the whole page, loaded from node_modules (never from
// the network), with its violations in short form.

const path = require("node:path");

const AXE_SCRIPT = path.join(path.dirname(require.resolve("axe-core")), "axe.min.js");

async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) {
    await page.addScriptTag({ path: AXE_SCRIPT });
  }
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ["violations"] }));
  return result.violations.map((v) => ({
    id: v.id,
    impact: v.impact,
    nodes: v.nodes.map((n) => `${n.target.join(" ")}: ${n.failureSummary}`),
  }));
}

module.exports = { axeViolations };
