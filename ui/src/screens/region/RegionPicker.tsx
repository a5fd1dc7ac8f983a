// The transparent region layer of the `region` window; dragging comes later.
export default function RegionPicker() {
  return (
    <div className="region-picker" data-testid="region-picker">
      <div className="region-dim" />
    </div>
  );
}
