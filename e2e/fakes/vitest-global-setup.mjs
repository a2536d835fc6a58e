// Vitest's global set-up: one fake provider server for the whole run, shared by every worker
// through CORVALENDIX_FAKE_ORIGIN (workers start after this and inherit the environment).
import { startFakeProviders } from "./providers.mjs";

export default async function setup() {
  const fake = await startFakeProviders();
  process.env.CORVALENDIX_FAKE_ORIGIN = fake.origin;
  return () => fake.close();
}
