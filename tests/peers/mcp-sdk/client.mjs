// Drives `tovak-hook mcp` with the official MCP TypeScript SDK client and prints what it saw as
// one JSON object, for the C++ test to judge. Usage: node client.mjs <tovak-hook> <repository>
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [hook, repository] = process.argv.slice(2);
const errors = [];
const stderr = [];

const transport = new StdioClientTransport({
  command: hook,
  args: ['mcp'],
  cwd: repository,
  env: process.env,
  stderr: 'pipe',
});
transport.stderr?.on('data', (chunk) => stderr.push(chunk.toString()));

const client = new Client({ name: 'tovak-test-client', version: '1.0.0' });
client.onerror = (error) => errors.push(String(error));

const out = { calls: {} };
try {
  await client.connect(transport);
  out.server = client.getServerVersion();
  out.capabilities = client.getServerCapabilities();
  out.instructions = client.getInstructions();

  const listed = await client.listTools();
  out.tools = listed.tools;

  const call = async (key, name, args) => {
    const result = await client.callTool({ name, arguments: args });
    out.calls[key] = { isError: result.isError === true, text: result.content?.[0]?.text, content: result.content };
  };
  await call('list', 'list_review_comments', {});
  await call('listAll', 'list_review_comments', { include_outdated: true });
  await call('mark', 'mark_comment_addressed', { id: 'C1', note: 'Renamed it.' });
  await call('markUnknown', 'mark_comment_addressed', { id: 'nope', note: 'x' });
  await call('markNoNote', 'mark_comment_addressed', { id: 'C1' });
  await call('status', 'review_status', {});
  await call('decisions', 'recent_decisions', { limit: 5 });
  await call('show', 'show_in_tovak', { path: 'src/a.js', line: 2 });
  await call('callers', 'callers', { function: 'run' });
  await call('callersMissing', 'callers', { function: 'nothingLikeThis' });
  await call('impact', 'change_impact', {});
  await call('unknown', 'no_such_tool', {});
  out.ping = await client.ping();
} catch (error) {
  errors.push(String(error && error.stack ? error.stack : error));
}
await client.close().catch((error) => errors.push(String(error)));
out.errors = errors;
out.stderr = stderr.join('');
process.stdout.write(JSON.stringify(out) + '\n');
