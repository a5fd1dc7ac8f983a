// The saved projects, newest first, or a line saying there are none yet.
// Ages are worked out when the list renders; they do not tick.
import type { RecentProject } from "../../api/records";
import { recentThumbBackground, timeAgo } from "../../ui/format";
import { Icon } from "../../ui/Icon";

export interface RecentProjectsProps {
  recents: RecentProject[];
  onOpen: (path: string) => void;
  onOpenDialog: () => void;
}

export function RecentProjects({ recents, onOpen, onOpenDialog }: RecentProjectsProps) {
  const openButton = (
    <button type="button" className="ghost" onClick={onOpenDialog}>
      <Icon name="folder" size={15} /> Open project…
    </button>
  );
  if (recents.length === 0) {
    return (
      <div className="recents-empty">
        <span className="recents-empty-ico">
          <Icon name="folder" size={16} />
        </span>
        No saved projects yet — they'll appear here.
        <div className="spacer" />
        {openButton}
      </div>
    );
  }
  const now = Date.now();
  return (
    <div className="recents">
      <div className="row">
        <div className="panel-title">Recent projects</div>
        <div className="spacer" />
        {openButton}
      </div>
      <div className="recents-grid">
        {recents.map((r) => (
          <button key={r.path} type="button" className="recent-card" title={r.path} onClick={() => onOpen(r.path)}>
            <span className="recent-thumb" aria-hidden="true" style={{ background: recentThumbBackground(r.path) }} />
            <span className="recent-meta">
              <span className="recent-name">{r.name}</span>
              <span className="recent-time">{timeAgo(r.savedAtMs, now)}</span>
            </span>
          </button>
        ))}
      </div>
    </div>
  );
}
