// A small agent built on the official Agent Client Protocol SDK. The agent tests start it as a
// child and drive it with our client: initialize, session/new, a prompt that streams updates and
// asks for permission, and a prompt that waits until it is cancelled.
import { Readable, Writable } from "node:stream";
import * as acp from "@agentclientprotocol/sdk";

const sessions = new Map();

const app = acp
  .agent({ name: "tovak-test-agent" })
  .onRequest(acp.methods.agent.initialize, () => ({
    protocolVersion: acp.PROTOCOL_VERSION,
    agentCapabilities: { loadSession: false },
    agentInfo: { name: "tovak-test-agent", version: "1.0.0" },
  }))
  .onRequest(acp.methods.agent.session.new, ({ params }) => {
    const sessionId = `session-${sessions.size + 1}`;
    sessions.set(sessionId, { cwd: params.cwd, cancel: null });
    return { sessionId };
  })
  .onRequest(acp.methods.agent.session.prompt, async ({ params, client }) => {
    const session = sessions.get(params.sessionId);
    if (!session) throw acp.RequestError.invalidParams({ sessionId: params.sessionId });
    const update = (u) =>
      client.notify(acp.methods.client.session.update, { sessionId: params.sessionId, update: u });
    const text = params.prompt
      .filter((block) => block.type === "text")
      .map((block) => block.text)
      .join("");

    if (text === "wait") {
      const cancelled = new Promise((resolve) => {
        session.cancel = resolve;
      });
      await update({ sessionUpdate: "agent_message_chunk", content: { type: "text", text: "waiting" } });
      await cancelled;
      return { stopReason: "cancelled" };
    }

    const file = `${session.cwd}/README.md`;
    await update({ sessionUpdate: "agent_message_chunk", content: { type: "text", text: "Hel" } });
    await update({ sessionUpdate: "agent_message_chunk", content: { type: "text", text: "lo" } });
    await update({
      sessionUpdate: "tool_call",
      toolCallId: "call-1",
      title: "Edit README.md",
      kind: "edit",
      status: "pending",
      locations: [{ path: file }],
    });
    await update({
      sessionUpdate: "plan",
      entries: [
        { content: "read", priority: "medium", status: "completed" },
        { content: "edit", priority: "high", status: "in_progress" },
      ],
    });
    const permission = await client.request(acp.methods.client.session.requestPermission, {
      sessionId: params.sessionId,
      toolCall: { toolCallId: "call-1", title: "Edit README.md", kind: "edit" },
      options: [
        { optionId: "allow", name: "Allow", kind: "allow_once" },
        { optionId: "reject", name: "Reject", kind: "reject_once" },
      ],
    });
    const chosen = permission.outcome.outcome === "selected" ? permission.outcome.optionId : "cancelled";
    await update({
      sessionUpdate: "tool_call_update",
      toolCallId: "call-1",
      status: chosen === "allow" ? "completed" : "failed",
      content: [{ type: "diff", path: `${session.cwd}/docs/notes.md`, oldText: "a", newText: "b" }],
    });
    await update({ sessionUpdate: "agent_message_chunk", content: { type: "text", text: ` chose ${chosen}` } });
    return { stopReason: "end_turn" };
  })
  .onNotification(acp.methods.agent.session.cancel, ({ params }) => {
    sessions.get(params.sessionId)?.cancel?.();
  });

const connection = app.connect(acp.ndJsonStream(Writable.toWeb(process.stdout), Readable.toWeb(process.stdin)));
connection.closed.then(() => process.exit(0));
