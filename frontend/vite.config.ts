import { defineConfig, type Plugin } from 'vitest/config';
import { faviconUrl } from './src/components/logoShape';

// The favicon is the logo mark itself, inline, so the page needs no image file.
const favicon = (): Plugin => ({
  name: 'logo-favicon',
  transformIndexHtml: (html) => html.replace('%LOGO_FAVICON%', faviconUrl()),
});

export default defineConfig({
  plugins: [favicon()],
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    assetsInlineLimit: 0,
    copyPublicDir: false,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    sourcemap: false,
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
  },
});
