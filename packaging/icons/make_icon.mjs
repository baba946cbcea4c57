// Writes the logo mark, drawn as the window draws it (logoShape.ts), as the
// program's scalable icon.
//   node make_icon.mjs <frontend folder> <icon.svg>
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const [frontend, output] = process.argv.slice(2);
if (!frontend || !output) {
  console.error('usage: node make_icon.mjs <frontend folder> <icon.svg>');
  process.exit(2);
}
// The front end's own TypeScript, from its installed packages.
const ts = createRequire(join(frontend, 'package.json'))('typescript');
const source = readFileSync(join(frontend, 'src/components/logoShape.ts'), 'utf8');
const { outputText } = ts.transpileModule(source, {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
});
const { logoSvg } = await import(`data:text/javascript,${encodeURIComponent(outputText)}`);
writeFileSync(output, `${logoSvg()}\n`);
