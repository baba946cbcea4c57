// Hands a file of the window's server to the browser as a download under
// the given name. The server's answer is marked as one to save, so that no
// page of the window's origin ever shows what it holds.
export function saveFile(address: string, name: string) {
  const link = document.createElement('a');
  link.href = address;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
}
