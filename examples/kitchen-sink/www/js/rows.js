// One result row of a section's table: a label, the value (JSON unless it
// is text), green when ok, red when not. Shared by every section.
function kitchenSinkRow(tableId, label, value, ok) {
  const tr = document.createElement('tr');
  const name = document.createElement('td');
  const cell = document.createElement('td');
  name.textContent = label;
  cell.textContent = typeof value === 'string' ? value : JSON.stringify(value);
  cell.className = ok ? 'ok' : 'fail';
  tr.append(name, cell);
  document.getElementById(tableId).append(tr);
}
