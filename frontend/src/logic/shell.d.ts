// Node's own types aren't among the packages; the curl tests run a real
// shell through this one function.
declare module 'node:child_process' {
  export function execFileSync(file: string, args: string[], options: { encoding: 'utf8' }): string;
  export function execFileSync(file: string, args: string[]): Uint8Array;
}
