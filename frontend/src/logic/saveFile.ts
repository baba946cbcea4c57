// Hands text to the browser as a download under the given file name.
export function saveFile(name: string, text: string, type: string) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The download has its own copy by the time the click returns, on a loaded machine too.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
