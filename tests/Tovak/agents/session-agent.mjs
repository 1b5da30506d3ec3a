// A scripted agent on the official Agent Client Protocol SDK for the app's agent-session tests.
// The SDK comes from the pinned peer folder named by ACP_SDK_DIR. What each prompt does depends on
// its text: "work" streams a message, a tool call with a diff and a plan, then asks for permission;
// "wait" runs until cancelled; "echo" answers with the prompt blocks it received; "crash" exits
// mid-turn; anything else answers "ok" and names the session.
import { Readable, Writable } from "node:stream";
import { pathToFileURL } from "node:url";

const acp = await import(
  pathToFileURL(`${process.env.ACP_SDK_DIR}/node_modules/@agentclientprotocol/sdk/dist/v1/stable/acp.js`).href
);

const sessions = new Map();
const models = (current) => [
  {
    id: "model",
    name: "Model",
    type: "select",
    category: "model",
    currentValue: current,
    options: [
      { group: "quick", name: "Quick", options: [{ value: "fast", name: "Fast" }] },
      { group: "careful", name: "Careful", options: [{ value: "deep", name: "Deep" }, { value: "max", name: "Max" }] },
    ],
  },
];

// Three pages of the project's earlier sessions; the last repeats its cursor and an id.
const pages = {
  "": { sessions: [
      { sessionId: "old-1", cwd: "/x", title: "  first  ", updatedAt: "2026-01-02T10:00:00Z" },
      { sessionId: "old-2", cwd: "/x", title: "   ", updatedAt: "2026-01-03T10:00:00.250Z" },
    ], nextCursor: "page-2" },
  "page-2": { sessions: [
      { sessionId: "old-2", cwd: "/x", title: "again" },
      { sessionId: "old-3", cwd: "/x", title: "third", updatedAt: "not a date" },
    ], nextCursor: "page-3" },
  "page-3": { sessions: [{ sessionId: "old-4", cwd: "/x", title: "fourth", updatedAt: "2026-01-01T09:00:00+02:00" }],
      nextCursor: "page-3" },
};
let listRequests = 0;
let closed = [];

const app = acp
  .agent({ name: "tovak-session-agent" })
  .onRequest(acp.methods.agent.initialize, () => ({
    protocolVersion: acp.PROTOCOL_VERSION,
    agentCapabilities: {
      loadSession: true,
      promptCapabilities: { embeddedContext: true },
      sessionCapabilities: { list: {}, close: {} },
    },
    agentInfo: { name: "tovak-session-agent", version: "1.0.0" },
  }))
  .onRequest(acp.methods.agent.session.new, ({ params }) => {
    const sessionId = `session-${sessions.size + 1}`;
    sessions.set(sessionId, { cwd: params.cwd, cancel: null, model: "fast", mcp: params.mcpServers });
    return { sessionId, configOptions: models("fast") };
  })
  .onRequest(acp.methods.agent.session.setConfigOption, ({ params }) => {
    const session = sessions.get(params.sessionId);
    if (params.value === "max") throw acp.RequestError.invalidParams({ value: "max is not allowed" });
    session.model = params.value;
    return { configOptions: models(params.value) };
  })
  .onRequest(acp.methods.agent.session.list, ({ params }) => {
    listRequests += 1;
    return pages[params.cursor ?? ""] ?? { sessions: [] };
  })
  .onRequest(acp.methods.agent.session.close, ({ params }) => {
    closed.push(params.sessionId);
    return {};
  })
  .onRequest(acp.methods.agent.session.prompt, async ({ params, client }) => {
    const session = sessions.get(params.sessionId);
    if (!session) throw acp.RequestError.invalidParams({ sessionId: params.sessionId });
    const update = (u) => client.notify(acp.methods.client.session.update, { sessionId: params.sessionId, update: u });
    const text = params.prompt.filter((b) => b.type === "text").map((b) => b.text).join("");
    const say = (t) => update({ sessionUpdate: "agent_message_chunk", content: { type: "text", text: t } });

    if (text.endsWith("wait")) {
      const cancelled = new Promise((resolve) => { session.cancel = resolve; });
      await say("waiting");
      await cancelled;
      return { stopReason: "cancelled" };
    }
    if (text.endsWith("crash")) {
      await say("going");
      setTimeout(() => process.exit(3), 20);
      return new Promise(() => {});
    }
    if (text.endsWith("echo")) {
      await say(JSON.stringify({ prompt: params.prompt, model: session.model, listRequests, closed, mcp: session.mcp }));
      return { stopReason: "end_turn" };
    }
    if (text.endsWith("work")) {
      await say("Hel");
      await say("lo");
      await update({ sessionUpdate: "tool_call", toolCallId: "call-1", title: "Edit README.md", kind: "edit",
        status: "pending", locations: [{ path: `${session.cwd}/README.md` }] });
      await update({ sessionUpdate: "plan", entries: [
        { content: "read", priority: "medium", status: "completed" },
        { content: "edit", priority: "high", status: "in_progress" } ] });
      const permission = await client.request(acp.methods.client.session.requestPermission, {
        sessionId: params.sessionId,
        toolCall: { toolCallId: "call-1", title: "Edit README.md", kind: "edit" },
        options: [
          { optionId: "allow", name: "Allow", kind: "allow_once" },
          { optionId: "reject", name: "Reject", kind: "reject_once" },
        ],
      });
      const chosen = permission.outcome.outcome === "selected" ? permission.outcome.optionId : "cancelled";
      await update({ sessionUpdate: "tool_call_update", toolCallId: "call-1",
        status: chosen === "allow" ? "completed" : "failed",
        content: [{ type: "diff", path: `${session.cwd}/README.md`, oldText: "old line\n", newText: "new line\n" }] });
      await say(` chose ${chosen}`);
      return { stopReason: chosen === "cancelled" ? "cancelled" : "end_turn" };
    }
    await say("ok");
    await update({ sessionUpdate: "session_info_update", title: "Named by the agent" });
    return { stopReason: "end_turn" };
  })
  .onNotification(acp.methods.agent.session.cancel, ({ params }) => {
    sessions.get(params.sessionId)?.cancel?.();
  });

const connection = app.connect(acp.ndJsonStream(Writable.toWeb(process.stdout), Readable.toWeb(process.stdin)));
connection.closed.then(() => process.exit(0));
