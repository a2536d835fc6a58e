/** True in test builds (`vite build --mode test` and Vitest); false in the shipped build. */
declare const __CORVALENDIX_TEST_BUILD__: boolean;
