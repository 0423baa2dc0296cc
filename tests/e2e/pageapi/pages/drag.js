// HTML drag and drop inside the page: the test drags the source onto the target through X.
(async () => {
  document.body.innerHTML =
    '<div id="source" draggable="true" style="position:absolute;left:20px;top:20px;width:100px;height:100px;background:red">drag</div>' +
    '<div id="target" style="position:absolute;left:300px;top:20px;width:200px;height:200px;background:blue">drop</div>';
  const target = document.getElementById('target');
  document.getElementById('source').addEventListener('dragstart', (e) => {
    e.dataTransfer.setData('text/plain', 'moved');
    report({ name: 'dragstart' });
  });
  let over = false;
  target.addEventListener('dragover', (e) => {
    e.preventDefault();
    if (!over) report({ name: 'dragover' });
    over = true;
  });
  target.addEventListener('drop', (e) => {
    e.preventDefault();
    report({ name: 'dropped', text: e.dataTransfer.getData('text/plain') });
  });
  await report({ name: 'ready' });
})().catch((error) => report({ name: 'failed', error: String(error) }));
