import { AlertTriangle } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";

interface State {
  hasError: boolean;
  error: Error | null;
  errorInfo: ErrorInfo | null;
}

interface Props {
  children: ReactNode;
  /** Drawn in place of the children once they threw; the whole-window error screen when absent. */
  fallback?: (error: Error | null) => ReactNode;
}

export class ErrorBoundary extends Component<Props, State> {
  override state: State = { hasError: false, error: null, errorInfo: null };

  static getDerivedStateFromError(error: Error): Partial<State> {
    return { hasError: true, error };
  }

  override componentDidCatch(error: Error, errorInfo: ErrorInfo): void {
    console.error("[ErrorBoundary] Caught error:", error, errorInfo);
    this.setState({ error, errorInfo });
  }

  override render(): ReactNode {
    if (!this.state.hasError) return this.props.children;
    const { error, errorInfo } = this.state;
    if (this.props.fallback) return this.props.fallback(error);
    return (
      <div className="flex h-screen w-screen items-center justify-center bg-zinc-900 p-6 text-zinc-200" data-testid="error-screen">
        <div className="w-full max-w-lg rounded-2xl border border-zinc-800 bg-zinc-950 p-6 shadow-2xl">
          <AlertTriangle className="mb-3 text-red-500" size={36} />
          <h1 className="mb-2 text-lg font-semibold">应用出现错误</h1>
          <p className="mb-4 text-sm text-zinc-400">应用遇到了一个意外错误。您可以尝试重新加载页面，或者联系技术支持。</p>
          <details className="mb-4 text-xs text-zinc-500">
            <summary className="cursor-pointer">错误详情</summary>
            <pre className="mt-2 max-h-60 overflow-auto whitespace-pre-wrap">{String(error)}</pre>
            <pre className="mt-2 max-h-60 overflow-auto whitespace-pre-wrap">{errorInfo?.componentStack ?? ""}</pre>
          </details>
          <div className="flex gap-2">
            <button type="button" className="rounded-lg bg-zinc-100 px-3 py-1.5 text-sm text-zinc-900" onClick={() => location.reload()}>
              重新加载页面
            </button>
            <button type="button" className="rounded-lg border border-zinc-700 px-3 py-1.5 text-sm" onClick={() => this.setState({ hasError: false, error: null, errorInfo: null })}>
              尝试恢复
            </button>
          </div>
        </div>
      </div>
    );
  }
}
